kestrova_add_test(interop_harness SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop_harness.cpp
    LIBS kestrova_talk kestrova_testsupport)
# Every test with the real peers needs 127.0.0.1:518/517 (and 127.0.0.2:518) to itself.
set_tests_properties(interop_harness PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
# Text beyond ASCII with the real netkit talk in a UTF-8 terminal, and between two instances.
kestrova_add_test(interop_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_textinterop.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.h
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.cpp LIBS kestrova_conversation kestrova_talk
    kestrova_testsupport)
set_tests_properties(interop_text PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
