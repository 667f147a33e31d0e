# The running program on a desktop of the test's own: the panes as a screen reader gets them
# over the real AT-SPI bus, and typing through ibus.
kestrova_add_test(accessibility_screenreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screenreader.cpp
    LIBS kestrova_testsupport)
target_compile_definitions(accessibility_screenreader PRIVATE
    KESTROVA_ATSPI_CLIENT="${CMAKE_CURRENT_LIST_DIR}/atspiclient.py"
    KESTROVA_IBUS_ENGINE="${CMAKE_CURRENT_LIST_DIR}/ibusengine.py")
add_dependencies(accessibility_screenreader kestrova)
# The same interface through Qt's accessibility API, case by case.
kestrova_add_test(accessibility_panetext SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paneaccessible.cpp
    LIBS kestrova_conversation Qt6::GuiPrivate)
