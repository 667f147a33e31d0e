kestrova_add_test(app_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup.cpp LIBS kestrova_app
    kestrova_platform kestrova_res kestrova_settings kestrova_talk kestrova_testsupport)
kestrova_add_test(app_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tray.cpp LIBS kestrova_app
    kestrova_dialogs kestrova_res kestrova_talk kestrova_widgets kestrova_testsupport)
kestrova_add_test(app_nodisplay SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nodisplay.cpp)
add_dependencies(app_nodisplay kestrova)
kestrova_add_test(app_notray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notray.cpp LIBS kestrova_app
    kestrova_res kestrova_talk kestrova_testsupport)
# The same under Xvfb, with and without a real tray host.
kestrova_add_test(app_notray_x11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_notray.cpp LIBS kestrova_app
    kestrova_res kestrova_talk kestrova_testsupport)
target_compile_definitions(app_notray_x11 PRIVATE KESTROVA_NOTRAY_X11)
# A second launch's hand-over that opens a dialog; shutdown inside it. Runs the program too.
kestrova_add_test(app_handover SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_handover.cpp LIBS kestrova_app
    kestrova_dialogs kestrova_platform kestrova_res kestrova_settings kestrova_talk
    kestrova_testsupport)
add_dependencies(app_handover kestrova)
# The tray watcher on a D-Bus session bus of the test's own.
kestrova_add_test(app_traywatcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_traywatcher.cpp
    LIBS kestrova_app Qt6::DBus)
# What a conversation window's status bar says, in a running program.
kestrova_add_test(app_statusbar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statusbar.cpp
    LIBS kestrova_app kestrova_conversation kestrova_res kestrova_talk kestrova_testsupport)
# The selection colours of a pane as the focus comes and goes.
kestrova_add_test(app_paneselection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paneselection.cpp
    LIBS kestrova_conversation)
