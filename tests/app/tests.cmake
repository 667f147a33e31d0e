kestrova_add_test(app_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp
    LIBS kestrova_ui kestrova_testsupport)
kestrova_add_test(app_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tray.cpp
    LIBS kestrova_ui kestrova_testsupport)
# A second launch's hand-over that opens a dialog; shutdown inside it. Runs the program too.
kestrova_add_test(app_handover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_handover.cpp
    LIBS kestrova_ui kestrova_testsupport)
add_dependencies(app_handover kestrova)
