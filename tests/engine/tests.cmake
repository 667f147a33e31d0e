# The talk engine: sessions, party connections, outgoing calls, address lines, and interop with
# the real talk programs.
kestrova_add_test(engine_sessions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessions.cpp
    LIBS kestrova_talk kestrova_testsupport)
kestrova_add_test(engine_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calls.cpp LIBS kestrova_talk
    kestrova_testsupport)
kestrova_add_test(engine_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream.cpp LIBS kestrova_talk
    kestrova_testsupport)
kestrova_add_test(engine_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop.cpp
    LIBS kestrova_talk kestrova_testsupport)
# The real talkd needs 127.0.0.1:518/517 and the engine 127.0.0.2:518/517 to themselves.
set_tests_properties(engine_interop PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
kestrova_add_test(engine_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program.cpp
    LIBS kestrova_platform kestrova_testsupport)
add_dependencies(engine_program kestrova)
