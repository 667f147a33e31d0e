# The program on Debian's weston, started headless by the test: native Wayland, never X.
kestrova_add_test(wayland_native SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_wayland.cpp LIBS kestrova_app
    kestrova_dialogs kestrova_options kestrova_platform kestrova_res kestrova_talk
    kestrova_testsupport)
add_dependencies(wayland_native kestrova)
