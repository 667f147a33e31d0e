# The incoming call dialog, the new party dialog and the
# Web Dial upload and fetch dialogs.
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestdlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/newpartydlg.h
    ${CMAKE_CURRENT_LIST_DIR}/newpartydlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/addressuploaddlg.h
    ${CMAKE_CURRENT_LIST_DIR}/addressuploaddlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/addressfetchdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/addressfetchdlg.cpp
)
