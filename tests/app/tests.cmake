kestrova_add_test(app_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
    LIBS kestrova_ui kestrova_testsupport)
kestrova_add_test(app_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tray.cpp
    LIBS kestrova_ui kestrova_testsupport)
kestrova_add_test(app_nodisplay SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nodisplay.cpp)
add_dependencies(app_nodisplay kestrova)
