kestrova_add_test(talk_daemon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_daemon.cpp LIBS kestrova_talk
    kestrova_testsupport)
