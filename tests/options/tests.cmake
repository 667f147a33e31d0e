# The options sheet: through the Options command of a running program whose settings file
# lives in a temporary directory, and page by page on a sheet of its own.
set(options_support
    ${CMAKE_CURRENT_LIST_DIR}/recordingdialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/optionsfixture.h
)
kestrova_add_test(options_command SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_optionscommand.cpp
    ${options_support} LIBS kestrova_app kestrova_conversation kestrova_options kestrova_res
    kestrova_settings kestrova_talk kestrova_widgets kestrova_testsupport)
kestrova_add_test(options_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_optionspages.cpp
    ${options_support} LIBS kestrova_options kestrova_platform kestrova_res kestrova_settings
    kestrova_widgets kestrova_testsupport)
