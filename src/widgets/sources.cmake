# Widget helpers shared by the conversation window, the dialogs and the options sheet.
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/icons.h
    ${CMAKE_CURRENT_LIST_DIR}/icons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/colorref.h
    ${CMAKE_CURRENT_LIST_DIR}/fontconversion.h
    ${CMAKE_CURRENT_LIST_DIR}/fontconversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commondialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetcommondialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetcommondialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/soundplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.h
    ${CMAKE_CURRENT_LIST_DIR}/soundeffectplayer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/speeddialtree.h
    ${CMAKE_CURRENT_LIST_DIR}/speeddialtree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/speeddialentrydlg.h
    ${CMAKE_CURRENT_LIST_DIR}/speeddialentrydlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/waitcursor.h
    ${CMAKE_CURRENT_LIST_DIR}/dialogframe.h
    ${CMAKE_CURRENT_LIST_DIR}/dialogframe.cpp
)
