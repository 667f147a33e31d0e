kestrova_add_test(app_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
    LIBS kestrova_ui kestrova_testsupport)
