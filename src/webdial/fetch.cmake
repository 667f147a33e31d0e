# The HTTP fetch of an address page: the client and its reply parser are core, the status
# dialog is a widget.
list(APPEND KESTROVA_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fetchdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/httppageaddress.h
    ${CMAKE_CURRENT_LIST_DIR}/httppageaddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/httpreplyparser.h
    ${CMAKE_CURRENT_LIST_DIR}/httpreplyparser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/httpfetchsocket.h
    ${CMAKE_CURRENT_LIST_DIR}/httpfetchsocket.cpp
)
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/addressfetchdlg.h
    ${CMAKE_CURRENT_LIST_DIR}/addressfetchdlg.cpp
)
