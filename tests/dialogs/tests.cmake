# The call dialogs against real callers on loopback.
kestrova_add_test(dialogs_chatrequest SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tst_chatrequest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.h
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.cpp LIBS kestrova_dialogs kestrova_settings
    kestrova_talk kestrova_widgets kestrova_testsupport)
# The new party dialog and the speed-dial tree, on an engine whose windows record.
set(newparty_support
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.h
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.cpp
)
kestrova_add_test(dialogs_newparty SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_newparty.cpp
    ${newparty_support} LIBS kestrova_dialogs kestrova_platform kestrova_res kestrova_settings
    kestrova_talk kestrova_widgets kestrova_testsupport)
kestrova_add_test(dialogs_newparty_speeddial SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_speeddial.cpp
    ${CMAKE_CURRENT_LIST_DIR}/newpartyrig.h LIBS kestrova_res kestrova_settings kestrova_talk
    kestrova_widgets kestrova_testsupport)
# Outside text in the dialogs shows as plain text.
kestrova_add_test(dialogs_plaintext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_plaintext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.h ${CMAKE_CURRENT_LIST_DIR}/chatrequestrig.cpp
    ${newparty_support} LIBS kestrova_dialogs kestrova_platform kestrova_talk kestrova_widgets
    kestrova_testsupport)
# The save dialog of Save Session As.
kestrova_add_test(dialogs_savesession SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_savesession.cpp
    LIBS kestrova_conversation kestrova_testsupport)
