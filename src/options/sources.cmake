# The options sheet and its pages (widgets).
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/autostartentry.h
    ${CMAKE_CURRENT_LIST_DIR}/autostartentry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/samplebutton.h
    ${CMAKE_CURRENT_LIST_DIR}/samplebutton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setuppage.h
    ${CMAKE_CURRENT_LIST_DIR}/setuppage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setupfontpage.h
    ${CMAKE_CURRENT_LIST_DIR}/setupfontpage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setupuserproperty.h
    ${CMAKE_CURRENT_LIST_DIR}/setupuserproperty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setupserverproperty.h
    ${CMAKE_CURRENT_LIST_DIR}/setupserverproperty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setupspeeddialproperty.h
    ${CMAKE_CURRENT_LIST_DIR}/setupspeeddialproperty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setuphistory.h
    ${CMAKE_CURRENT_LIST_DIR}/setuphistory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setupwebdialproperty.h
    ${CMAKE_CURRENT_LIST_DIR}/setupwebdialproperty.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setuppropertysheet.h
    ${CMAKE_CURRENT_LIST_DIR}/setuppropertysheet.cpp
)
