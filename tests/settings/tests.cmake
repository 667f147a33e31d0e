kestrova_add_test(settings_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsstore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingscheck.h)
kestrova_add_test(settings_profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_profile.cpp)
kestrova_add_test(settings_daemon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settingsdaemon.cpp
    LIBS kestrova_testsupport)
kestrova_add_test(settings_savefailure SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_savefailure.cpp
    LIBS kestrova_ui kestrova_testsupport)
