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
# The options sheet and its pages (widgets).
list(APPEND KESTROVA_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/commondialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetcommondialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/widgetcommondialogs.cpp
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
