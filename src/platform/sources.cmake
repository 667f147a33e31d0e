list(APPEND KESTROVA_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/latin1.h
    ${CMAKE_CURRENT_LIST_DIR}/logfont.h
    ${CMAKE_CURRENT_LIST_DIR}/messagebox.h
    ${CMAKE_CURRENT_LIST_DIR}/messagebox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/nestedloopguard.h
    ${CMAKE_CURRENT_LIST_DIR}/nestedloopguard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hostlookup.h
    ${CMAKE_CURRENT_LIST_DIR}/hostlookup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/localidentity.h
    ${CMAKE_CURRENT_LIST_DIR}/localidentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/singleinstancelock.h
    ${CMAKE_CURRENT_LIST_DIR}/singleinstancelock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/talkendpoint.h
    ${CMAKE_CURRENT_LIST_DIR}/talkendpoint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminationwatcher.h
    ${CMAKE_CURRENT_LIST_DIR}/terminationwatcher.cpp
)
