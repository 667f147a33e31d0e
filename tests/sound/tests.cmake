# The ring sound and the bells against a real sound server that each test starts itself.
set(sound_server ${CMAKE_CURRENT_LIST_DIR}/soundserver.h ${CMAKE_CURRENT_LIST_DIR}/soundserver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unreachableserver.h ${CMAKE_CURRENT_LIST_DIR}/unreachableserver.cpp)
kestrova_add_test(sound_player SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soundplayer.cpp
    ${sound_server} LIBS kestrova_widgets PkgConfig::SNDFILE)
kestrova_add_test(sound_ring SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ringsound.cpp
    ${sound_server} LIBS kestrova_testsupport PkgConfig::SNDFILE)
add_dependencies(sound_ring kestrova)
kestrova_add_test(sound_bells SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bells.cpp LIBS kestrova_talk
    kestrova_testsupport)
kestrova_add_test(sound_ringdialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ringdialog.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/chatrequestrig.h
    ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/chatrequestrig.cpp
    ${sound_server} LIBS kestrova_dialogs kestrova_talk kestrova_widgets kestrova_testsupport
    PkgConfig::SNDFILE)
