# The call dialogs against real callers on loopback.
kestrova_add_test(dialogs_chatrequest SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chatrequesttest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.h
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.cpp
    LIBS kestrova_ui kestrova_testsupport)
# The new party dialog and the speed-dial tree, on an engine whose windows record.
set(newparty_support
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.h
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.cpp
)
kestrova_add_test(dialogs_newparty SOURCES ${CMAKE_CURRENT_LIST_DIR}/newpartytest.cpp
    ${newparty_support} LIBS kestrova_ui kestrova_testsupport)
kestrova_add_test(dialogs_newparty_speeddial SOURCES ${CMAKE_CURRENT_LIST_DIR}/speeddialtest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.h LIBS kestrova_ui kestrova_testsupport)
# Outside text in the dialogs shows as plain text.
kestrova_add_test(dialogs_plaintext SOURCES ${CMAKE_CURRENT_LIST_DIR}/plaintexttest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.h ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.cpp
    ${newparty_support} LIBS kestrova_ui kestrova_testsupport)
# The save dialog of Save Session As.
kestrova_add_test(dialogs_savesession SOURCES ${CMAKE_CURRENT_LIST_DIR}/savesessiontest.cpp
    LIBS kestrova_ui kestrova_testsupport)
