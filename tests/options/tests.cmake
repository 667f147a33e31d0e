# The options sheet: through the Options command of a running program whose settings file
# lives in a temporary directory, and page by page on a sheet of its own.
set(options_support
    ${CMAKE_CURRENT_LIST_DIR}/recordingdialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/optionsfixture.h
)
kestrova_add_test(options_command SOURCES ${CMAKE_CURRENT_LIST_DIR}/optionscommandtest.cpp
    ${options_support} LIBS kestrova_ui kestrova_testsupport)
kestrova_add_test(options_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/optionspagestest.cpp
    ${options_support} LIBS kestrova_ui kestrova_testsupport)
