# Release-channel constants. They reach the code through the generated header
# "kestrovaine_build.h" (target kv_buildinfo).
set(KV_CHANNEL "BETA" CACHE STRING "Release channel label: BETA or INTERNAL")
set_property(CACHE KV_CHANNEL PROPERTY STRINGS BETA INTERNAL)
set(KV_VERSION "v2.0.3b5" CACHE STRING "Version string shown in the About box")
set(KV_WEBSITE "https://www.kestrovaine.example" CACHE STRING "Website link of the About box")
# The download server of default parameter sets: empty (no server) unless a
# build names one. The program's "downloadServer" setting in
# resources/preferences.ini replaces it at run time.
set(KV_DOWNLOAD_SERVER "" CACHE STRING
    "Base address of the default-parameter download server (http or https); empty: none")
# Build trees configured before carry the old placeholder address, which names
# no real server: it counts as none.
if(KV_DOWNLOAD_SERVER STREQUAL "https://downloads.kestrovaine.example")
  set(KV_DOWNLOAD_SERVER "" CACHE STRING
      "Base address of the default-parameter download server (http or https); empty: none" FORCE)
endif()
if(NOT KV_DOWNLOAD_SERVER STREQUAL "" AND NOT KV_DOWNLOAD_SERVER MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[^/?#]+")
  message(FATAL_ERROR "KV_DOWNLOAD_SERVER must be empty or an http:// or https:// address")
endif()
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

# Bootloader defaults: the unlock key (32 hex digits, four 32-bit words, first
# word first) and the 16-bit value that a write to register 510 must carry to
# start the controller's bootloader. The values below are placeholders, not
# the controller maker's: the program reads "bootloaderKey" and
# "bootEntryValue" from resources/preferences.ini and uses these only when the
# keys are absent. The simulated controller uses the same defaults.
set(KV_BOOTLOADER_KEY "4B56424C2D504C414345484F4C444552" CACHE STRING
    "Default bootloader unlock key, 32 hex digits (placeholder)")
set(KV_BOOT_ENTRY_VALUE "0xB007" CACHE STRING
    "Default boot-entry value written to register 510, decimal or 0x hex (placeholder)")
if(NOT KV_BOOTLOADER_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "KV_BOOTLOADER_KEY must be 32 hexadecimal digits")
endif()
string(LENGTH "${KV_BOOTLOADER_KEY}" _kv_key_length)
if(NOT _kv_key_length EQUAL 32)
  message(FATAL_ERROR "KV_BOOTLOADER_KEY must be 32 hexadecimal digits")
endif()
if(KV_BOOT_ENTRY_VALUE MATCHES "^0[xX][0-9A-Fa-f]+$")
  math(EXPR _kv_entry "${KV_BOOT_ENTRY_VALUE}" OUTPUT_FORMAT DECIMAL)
elseif(KV_BOOT_ENTRY_VALUE MATCHES "^[0-9]+$")
  set(_kv_entry "${KV_BOOT_ENTRY_VALUE}")
else()
  message(FATAL_ERROR "KV_BOOT_ENTRY_VALUE must be a number (decimal or 0x hex)")
endif()
if(_kv_entry GREATER 65535)
  message(FATAL_ERROR "KV_BOOT_ENTRY_VALUE must fit in 16 bits")
endif()
set(KV_BOOT_ENTRY_VALUE_DECIMAL ${_kv_entry})
configure_file(${CMAKE_SOURCE_DIR}/cmake/bootloader_defaults.h.in
               ${CMAKE_BINARY_DIR}/generated/bootloader_defaults.h @ONLY)
