# Web Dial: the FTP upload of the address page and the HTTP fetch of one.
# Protocol clients go to KESTROVA_CORE_SOURCES (Qt Core + Network), dialogs to KESTROVA_UI_SOURCES.
include(${CMAKE_CURRENT_LIST_DIR}/upload.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/fetch.cmake OPTIONAL)
