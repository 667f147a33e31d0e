list(APPEND KESTROVA_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/requestmode.h
    ${CMAKE_CURRENT_LIST_DIR}/talkui.h
    ${CMAKE_CURRENT_LIST_DIR}/talkmessages.h
    ${CMAKE_CURRENT_LIST_DIR}/talkmessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serversocket.h
    ${CMAKE_CURRENT_LIST_DIR}/serversocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sessionmanager.h
    ${CMAKE_CURRENT_LIST_DIR}/sessionmanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/talkengine.h
    ${CMAKE_CURRENT_LIST_DIR}/talkengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handover.h
    ${CMAKE_CURRENT_LIST_DIR}/handover.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peerparams.h
    ${CMAKE_CURRENT_LIST_DIR}/peerparams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/partystream.h
    ${CMAKE_CURRENT_LIST_DIR}/partystream.cpp
)
