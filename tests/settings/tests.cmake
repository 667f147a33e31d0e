kestrova_add_test(settings_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingscheck.h LIBS kestrova_platform kestrova_settings)
kestrova_add_test(settings_profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profile.cpp
    LIBS kestrova_platform kestrova_settings)
kestrova_add_test(settings_daemon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsdaemon.cpp
    LIBS kestrova_platform kestrova_settings kestrova_talk kestrova_testsupport)
kestrova_add_test(settings_savefailure SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_savefailure.cpp
    LIBS kestrova_app kestrova_options kestrova_platform kestrova_res kestrova_settings
    kestrova_testsupport)
