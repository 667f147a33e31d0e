list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/talkapp.h
    ${CMAKE_CURRENT_LIST_DIR}/talkapp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgetmessagebox.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetmessagebox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widgetui.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetui.cpp
    ${CMAKE_CURRENT_LIST_DIR}/traymaindlg.h
    ${CMAKE_CURRENT_LIST_DIR}/traymaindlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/traymenuwnd.h
    ${CMAKE_CURRENT_LIST_DIR}/traymenuwnd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notraywindow.h
    ${CMAKE_CURRENT_LIST_DIR}/notraywindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/traypresencewatcher.h
    ${CMAKE_CURRENT_LIST_DIR}/traypresencewatcher.cpp
)
