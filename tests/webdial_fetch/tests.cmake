# The address page fetch: the reply parser and the page address fed bytes, the HTTP client
# against scripted and real servers (nginx with name-based virtual hosts) on loopback, and the status dialog with the program's windows.
kestrova_add_test(webdial_fetch_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fetchparser.cpp
    LIBS kestrova_webdial)
add_library(webdial_fetch_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/recordingfetchdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/scriptedhttpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/scriptedhttpserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pageserver.h
    ${CMAKE_CURRENT_LIST_DIR}/pageserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nginxserver.h
    ${CMAKE_CURRENT_LIST_DIR}/nginxserver.cpp
)
target_link_libraries(webdial_fetch_support PUBLIC kestrova_webdial kestrova_testsupport Qt6::Network Qt6::Test)
target_compile_definitions(webdial_fetch_support PRIVATE
    KESTROVA_PAGE_SERVER="${CMAKE_CURRENT_LIST_DIR}/pageserver.py")
kestrova_add_test(webdial_fetch_socket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fetchsocket.cpp
    LIBS kestrova_platform kestrova_webdial webdial_fetch_support kestrova_testsupport)
kestrova_add_test(webdial_fetch_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fetchdialog.cpp
    LIBS kestrova_app kestrova_dialogs kestrova_res kestrova_talk webdial_fetch_support
    kestrova_testsupport)
