# The FTP client and the address page (core), the upload dialog (widgets).
list(APPEND KESTROVA_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ftpreplyparser.h
    ${CMAKE_CURRENT_LIST_DIR}/ftpreplyparser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ftpowner.h
    ${CMAKE_CURRENT_LIST_DIR}/ftpcontrolsocket.h
    ${CMAKE_CURRENT_LIST_DIR}/ftpcontrolsocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ftpdatasocket.h
    ${CMAKE_CURRENT_LIST_DIR}/ftpdatasocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uploadpage.h
    ${CMAKE_CURRENT_LIST_DIR}/uploadpage.cpp
)
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/addressuploaddlg.h
    ${CMAKE_CURRENT_LIST_DIR}/addressuploaddlg.cpp
)
