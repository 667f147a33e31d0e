kestrova_add_test(conversation_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_inputedit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_ui)
kestrova_add_test(conversation_pane SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_partyview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_ui)
kestrova_add_test(conversation_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_conversationlog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_ui)
