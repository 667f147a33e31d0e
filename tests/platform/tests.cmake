kestrova_add_test(platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_platform.cpp LIBS kestrova_platform
    kestrova_res kestrova_testsupport)
kestrova_add_test(platform_reserved_block SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reservedblock.cpp
    LIBS kestrova_platform)
