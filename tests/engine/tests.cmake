# The talk engine: sessions, party connections, outgoing calls, address lines, and interop with
# the real talk programs. The fakes of the windows are compiled in until kestrova_testsupport
# carries them.
set(engine_support
    ${CMAKE_CURRENT_LIST_DIR}/enginerig.h
    ${CMAKE_CURRENT_LIST_DIR}/enginerig.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/fakeui.h
    ${CMAKE_CURRENT_SOURCE_DIR}/support/fakeui.cpp
)
kestrova_add_test(engine_sessions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessions.cpp
    ${engine_support} LIBS kestrova_testsupport)
kestrova_add_test(engine_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calls.cpp
    ${engine_support} LIBS kestrova_testsupport)
kestrova_add_test(engine_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream.cpp
    ${engine_support} LIBS kestrova_testsupport)
kestrova_add_test(engine_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop.cpp
    ${engine_support} LIBS kestrova_testsupport)
# The real talkd needs 127.0.0.1:518/517 and the engine 127.0.0.2:518/517 to themselves.
set_tests_properties(engine_interop PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
kestrova_add_test(engine_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program.cpp
    ${CMAKE_CURRENT_LIST_DIR}/enginerig.h ${CMAKE_CURRENT_LIST_DIR}/enginerig.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/fakeui.h ${CMAKE_CURRENT_SOURCE_DIR}/support/fakeui.cpp
    LIBS kestrova_testsupport)
add_dependencies(engine_program kestrova)
