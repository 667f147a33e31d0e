# The incoming call dialog and the ring sound.
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/soundplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.cpp
)
# The new party dialog, the speed-dial tree and its entry dialog.
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/speeddialtree.h
    ${CMAKE_CURRENT_LIST_DIR}/speeddialtree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/speeddialentrydlg.h
    ${CMAKE_CURRENT_LIST_DIR}/speeddialentrydlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/waitcursor.h
    ${CMAKE_CURRENT_LIST_DIR}/newpartydlg.h
    ${CMAKE_CURRENT_LIST_DIR}/newpartydlg.cpp
)
