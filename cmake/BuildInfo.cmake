# Release-channel constants. They reach the code through the generated header
# "kestrovaine_build.h" (target kv_buildinfo).
set(KV_CHANNEL "BETA" CACHE STRING "Release channel label: BETA or INTERNAL")
set_property(CACHE KV_CHANNEL PROPERTY STRINGS BETA INTERNAL)
set(KV_VERSION "v2.0.3b5" CACHE STRING "Version string shown in the About box")
set(KV_WEBSITE "https://www.kestrovaine.example" CACHE STRING "Website link of the About box")
set(KV_DOWNLOAD_SERVER "https://downloads.kestrovaine.example" CACHE STRING "Base address of the default-parameter download server")
set(KV_UPDATE_SERVER "https://updates.kestrovaine.example" CACHE STRING "Base address of the update manifest server")

if(NOT DEFINED KV_COMMIT_HASH OR KV_COMMIT_HASH STREQUAL "")
  execute_process(COMMAND git rev-parse --short=10 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _kv_hash OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE _kv_hash_rc)
  if(NOT _kv_hash_rc EQUAL 0 OR _kv_hash STREQUAL "")
    set(_kv_hash "unknown")
  endif()
  set(KV_COMMIT_HASH "${_kv_hash}" CACHE STRING "Commit hash shown by INTERNAL builds")
endif()
string(TIMESTAMP KV_BUILD_DATE "%Y-%m-%d" UTC)

configure_file(${CMAKE_SOURCE_DIR}/cmake/kestrovaine_build.h.in
               ${CMAKE_BINARY_DIR}/generated/kestrovaine_build.h @ONLY)
add_library(kv_buildinfo INTERFACE)
target_include_directories(kv_buildinfo INTERFACE ${CMAKE_BINARY_DIR}/generated)
