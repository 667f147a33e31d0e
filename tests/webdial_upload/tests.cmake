# The FTP client and the address page upload: the reply decoder, the client against scripted
# servers, and the dialog against Debian's pyftpdlib on loopback.
set(webdial_upload_support
    ${CMAKE_CURRENT_LIST_DIR}/fakeftpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/fakeftpserver.cpp
)
kestrova_add_test(webdial_upload_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ftpreplyparser.cpp
    LIBS kestrova_webdial)
kestrova_add_test(webdial_upload_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ftpclient.cpp
    ${webdial_upload_support} LIBS kestrova_platform kestrova_webdial kestrova_testsupport)
kestrova_add_test(webdial_upload_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uploaddlg.cpp
    ${webdial_upload_support}
    ${CMAKE_CURRENT_LIST_DIR}/realftpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/realftpserver.cpp LIBS kestrova_dialogs kestrova_platform kestrova_res
    kestrova_settings kestrova_webdial kestrova_testsupport)
target_compile_definitions(webdial_upload_dialog PRIVATE
    KESTROVA_FTPSERVER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/ftpserver.py")
kestrova_add_test(webdial_upload_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uploadprogram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/floodftpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/floodftpserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/realftpserver.h
    ${CMAKE_CURRENT_LIST_DIR}/realftpserver.cpp LIBS kestrova_app kestrova_dialogs kestrova_platform
    kestrova_res kestrova_settings kestrova_talk kestrova_testsupport)
target_compile_definitions(webdial_upload_program PRIVATE
    KESTROVA_FTPSERVER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/ftpserver.py")
