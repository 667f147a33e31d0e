kestrova_add_test(talk_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_talkmessages.cpp
    LIBS kestrova_talk)
