# The multi-party extension: what each command packet does, over raw TCP peers on loopback, and
# conversations of three engines that join up by themselves.
kestrova_add_test(multiparty_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dispatch.cpp
    LIBS kestrova_talk kestrova_testsupport)
kestrova_add_test(multiparty_threeway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_threeway.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.h
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.cpp LIBS kestrova_conversation kestrova_talk
    kestrova_widgets kestrova_testsupport)
# With a user of the real netkit talk in the conversation.
kestrova_add_test(multiparty_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interop.cpp
    LIBS kestrova_talk kestrova_testsupport)
set_tests_properties(multiparty_interop PROPERTIES RESOURCE_LOCK kestrova_talk_ports)
# Eight instances that join one conversation one at a time.
kestrova_add_test(multiparty_mesh SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mesh.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.h
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.cpp LIBS kestrova_conversation kestrova_talk
    kestrova_testsupport)
# Two ytalk users, made of ytalk's bytes, and three instances in one conversation.
kestrova_add_test(multiparty_ytalk SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ytalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ytalkpeer.h ${CMAKE_CURRENT_LIST_DIR}/ytalkpeer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.h
    ${CMAKE_CURRENT_SOURCE_DIR}/conversation/framerig.cpp LIBS kestrova_conversation kestrova_talk
    kestrova_testsupport)
# Hostile peers in a network namespace of the test's own (root): a remote peer that names
# loopback, a peer that never reads.
kestrova_add_test(multiparty_hostile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hostile.cpp
    LIBS kestrova_talk kestrova_testsupport)
