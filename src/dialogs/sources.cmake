# The incoming call dialog and the ring sound.
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/soundplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.cpp
)
