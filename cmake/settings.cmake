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
set(BREVLIN_LINK_ID_SALT "Hn4vRt8Ws2Qy6Bz" CACHE STRING "LINK_GET_BY_ID salt (15 printable characters)")

# Language list file: the program builds its name at run time by putting the
# two pieces into the pattern (for %1 and %2) and reversing the result; the
# build writes the file under that name. 5-byte scrambling key (hex).
set(BREVLIN_LANGLIST_PATTERN "%1.%2" CACHE STRING "Language list name pattern")
set(BREVLIN_LANGLIST_PIECE1 "lvb" CACHE STRING "Language list name, first piece")
set(BREVLIN_LANGLIST_PIECE2 "sgnal" CACHE STRING "Language list name, second piece")
string(REPLACE "%1" "${BREVLIN_LANGLIST_PIECE1}" _ll "${BREVLIN_LANGLIST_PATTERN}")
string(REPLACE "%2" "${BREVLIN_LANGLIST_PIECE2}" _ll "${_ll}")
string(LENGTH "${_ll}" _ll_len)
set(BREVLIN_LANGLIST_NAME "")
while(_ll_len GREATER 0)
  math(EXPR _ll_len "${_ll_len} - 1")
  string(SUBSTRING "${_ll}" ${_ll_len} 1 _ll_c)
  string(APPEND BREVLIN_LANGLIST_NAME "${_ll_c}")
endwhile()
set(BREVLIN_LANGLIST_KEY "3a91c45e07" CACHE STRING "Language list key, 5 bytes as 10 hex digits")

# Service host used by the language libraries' URL strings.
set(BREVLIN_SERVICE_HOST_DEFAULT "service.brevlin.example" CACHE STRING "Product service host")
# Whether the environment variable BREVLIN_SERVICE_HOST may send all service
# traffic (account password hashes included) to another host: for the
# emulator and the tests only, never in the shipped product.
option(BREVLIN_SERVICE_HOST_OVERRIDE "Honour BREVLIN_SERVICE_HOST (test builds only)" OFF)
if(BREVLIN_SERVICE_HOST_OVERRIDE)
  set(BREVLIN_SERVICE_HOST_OVERRIDE_VALUE true)
else()
  set(BREVLIN_SERVICE_HOST_OVERRIDE_VALUE false)
endif()

# Update packages: the one-byte mask of the package header (shared by the
# package tool and the updater), and the PEM private key that signs packages.
# Without a key file the build makes a throwaway pair in its own folder, good
# for tests only; release builds name the release key here.
set(BREVLIN_PACKAGE_MASK "0xA5" CACHE STRING "Update package header mask (one byte)")
set(BREVLIN_UPDATE_KEY_FILE "" CACHE FILEPATH "PEM private key that signs update packages")

configure_file(${CMAKE_SOURCE_DIR}/cmake/brevlin_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/brevlin_settings.h @ONLY)

# The same version for the resource compiler (the client's version block):
# the text and its two numbers ("1.71" is 1, 71).
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)$" _version_ok "${BREVLIN_VERSION_TEXT}")
if(NOT _version_ok)
  message(FATAL_ERROR "BREVLIN_VERSION_TEXT must be two numbers with a dot between (1.71)")
endif()
set(BREVLIN_VERSION_MAJOR ${CMAKE_MATCH_1})
set(BREVLIN_VERSION_MINOR ${CMAKE_MATCH_2})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/brevlin_version.rc.h CONTENT [[
/* Generated from cmake/settings.cmake: the version of this build, for resource scripts. */
#define BREVLIN_VERSION_NUMBERS @BREVLIN_VERSION_MAJOR@, @BREVLIN_VERSION_MINOR@, 0, 0
#define BREVLIN_VERSION_STRING "@BREVLIN_VERSION_TEXT@"
]] @ONLY)
