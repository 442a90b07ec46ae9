# Build settings: fixed texts and keys the programs are built with. They are
# cache variables so that a release build can set its own values
# (cmake -DBREVLIN_REQUEST_SALT=...) without touching the sources; the
# defaults are the values the service and the stored files of this build use.
# Everything lands in generated/brevlin_settings.h.

set(BREVLIN_VERSION_TEXT "1.71" CACHE STRING "Client version sent to the service")
set(BREVLIN_USER_AGENT "Brevlin/1.71" CACHE STRING "HTTP User-Agent")

# Appended before the digest by the start, update and feedback requests (16 characters).
set(BREVLIN_REQUEST_SALT "q7Lm2ZxR9vTe4KpW" CACHE STRING "Request salt")
# The 16 lowercase hex digits, each once: the alphabet of stored-value scrambling.
set(BREVLIN_SCRAMBLE_KEY "5c0e93a7b1f48d26" CACHE STRING "Scrambling key")
# Salt of the LINK_GET_BY_ID request digest.
set(BREVLIN_LINK_ID_SALT "Hn4vRt8Ws2Qy6Bz1" CACHE STRING "LINK_GET_BY_ID salt")

# Language list file: name pattern pieces and the 5-byte scrambling key (hex).
set(BREVLIN_LANGLIST_NAME "langs.bvl" CACHE STRING "Language list file name")
set(BREVLIN_LANGLIST_KEY "3a91c45e07" CACHE STRING "Language list key, 5 bytes as 10 hex digits")

# Service host used by the language libraries' URL strings.
set(BREVLIN_SERVICE_HOST_DEFAULT "service.brevlin.example" CACHE STRING "Product service host")

configure_file(${CMAKE_SOURCE_DIR}/cmake/brevlin_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/brevlin_settings.h @ONLY)
