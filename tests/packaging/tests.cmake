# The installed tree and the Debian package, made from this build folder.
kestrova_add_test(packaging_install SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_install.cpp
    LIBS kestrova_widgets)
target_compile_definitions(packaging_install PRIVATE
    KESTROVA_CMAKE="${CMAKE_COMMAND}" KESTROVA_CPACK="${CMAKE_CPACK_COMMAND}"
    KESTROVA_BUILD_DIR="${CMAKE_BINARY_DIR}")
