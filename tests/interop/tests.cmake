kestrova_add_test(interop_harness SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop_harness.cpp
    LIBS kestrova_testsupport)
# Every test with the real peers needs 127.0.0.1:518/517 (and 127.0.0.2:518) to itself.
set_tests_properties(interop_harness PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
