# The settings store: the typed profile file, the protected password, entry lists (core).
list(APPEND KESTROVA_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings.h
    ${CMAKE_CURRENT_LIST_DIR}/profile.h
    ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dataprotection.h
    ${CMAKE_CURRENT_LIST_DIR}/dataprotection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entrylist.h
    ${CMAKE_CURRENT_LIST_DIR}/entrylist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingsstore.h
    ${CMAKE_CURRENT_LIST_DIR}/settingsstore.cpp
)
