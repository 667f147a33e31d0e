kestrova_add_test(conversation_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_inputedit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_conversation kestrova_platform
    kestrova_settings kestrova_talk kestrova_widgets)
kestrova_add_test(conversation_pane SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_partyview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_conversation kestrova_platform
    kestrova_settings kestrova_talk kestrova_widgets)
kestrova_add_test(conversation_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_conversationlog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_conversation kestrova_platform
    kestrova_settings kestrova_talk)
# The conversation window on an engine with real windows, calls over loopback.
set(frame_support
    ${CMAKE_CURRENT_LIST_DIR}/framerig.h
    ${CMAKE_CURRENT_LIST_DIR}/framerig.cpp
)
kestrova_add_test(conversation_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frame.cpp
    ${frame_support} LIBS kestrova_conversation kestrova_dialogs kestrova_res kestrova_talk
    kestrova_testsupport)
kestrova_add_test(conversation_frame_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frameinterop.cpp
    ${frame_support} LIBS kestrova_conversation kestrova_talk kestrova_testsupport)
# The real talkd needs 127.0.0.1:518/517 and the engine 127.0.0.2:518/517 to themselves.
set_tests_properties(conversation_frame_interop PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
kestrova_add_test(conversation_textview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panetextview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_conversation kestrova_platform
    kestrova_settings kestrova_talk)
# The running program with a flooded pane: its daemon answers and SIGTERM ends it.
kestrova_add_test(conversation_program_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_programload.cpp
    LIBS kestrova_testsupport)
add_dependencies(conversation_program_load kestrova)
# A 50 MB paste to a party that never reads.
kestrova_add_test(conversation_large_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_largepaste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversationfixture.h LIBS kestrova_conversation kestrova_platform
    kestrova_settings kestrova_talk kestrova_testsupport)
# The line store against a plain model, and views of it against a fresh wrap.
kestrova_add_test(conversation_panelines SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelines.cpp
    LIBS kestrova_conversation)
