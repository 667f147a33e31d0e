# Web Dial's protocol clients (core): the FTP upload of the address page and the HTTP fetch of one.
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
    ${CMAKE_CURRENT_LIST_DIR}/fetchdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/httppageaddress.h
    ${CMAKE_CURRENT_LIST_DIR}/httppageaddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/httpreplyparser.h
    ${CMAKE_CURRENT_LIST_DIR}/httpreplyparser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/httpfetchsocket.h
    ${CMAKE_CURRENT_LIST_DIR}/httpfetchsocket.cpp
)
