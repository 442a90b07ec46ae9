# minizip's unzip code and zlib for the updater, as the imported target
# brevlin::minizip. Natively: Debian's libminizip-dev and zlib1g-dev. For
# MinGW: zlib from Debian's libz-mingw-w64-dev (static), and minizip built
# from Debian's zlib source package by scripts/build-minizip-mingw.sh into
# this build folder.
if(TARGET brevlin::minizip)
  return()
endif()

if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(_triplet x86_64-w64-mingw32)
  else()
    set(_triplet i686-w64-mingw32)
  endif()
  set(_out ${CMAKE_BINARY_DIR}/third_party/minizip)
  if(NOT EXISTS ${_out}/lib/libminizip.a)
    message(STATUS "Building minizip for ${_triplet}")
    execute_process(
      COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/build-minizip-mingw.sh ${_triplet} ${_out}
      RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "scripts/build-minizip-mingw.sh failed (${_rc})")
    endif()
  endif()
  find_library(BREVLIN_MINGW_ZLIB NAMES libz.a REQUIRED)
  add_library(brevlin::minizip STATIC IMPORTED GLOBAL)
  set_target_properties(brevlin::minizip PROPERTIES
    IMPORTED_LOCATION ${_out}/lib/libminizip.a
    INTERFACE_INCLUDE_DIRECTORIES ${_out}/include/minizip
    INTERFACE_LINK_LIBRARIES ${BREVLIN_MINGW_ZLIB})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BREVLIN_MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip zlib)
  add_library(brevlin::minizip ALIAS PkgConfig::BREVLIN_MINIZIP)
endif()
