# Checks the #include lines of every program folder against the library
# graph: a file may include headers of its own folder and of the libraries
# its library may use, nothing else. Run by the build (target
# kv_check_includes) and by CTest (check_library_includes).
#
#   cmake -DKV_SOURCE_DIR=<source tree>
#         -DKV_LAYERS="<folder>=<kv_lib>,<kv_lib>|<folder>=...|..."
#         -P CheckIncludes.cmake
#
# Generated form headers (ui_<name>.h) belong to the forms folder.

cmake_minimum_required(VERSION 3.21)

if(NOT KV_SOURCE_DIR OR NOT KV_LAYERS)
  message(FATAL_ERROR "CheckIncludes.cmake needs KV_SOURCE_DIR and KV_LAYERS")
endif()

string(REPLACE "|" ";" layers "${KV_LAYERS}")
set(folders "")
foreach(layer IN LISTS layers)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${layer}")
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed "${CMAKE_MATCH_2}")
  set(allowed_folders "")
  foreach(lib IN LISTS allowed)
    string(REPLACE "kv_" "" lib_folder "${lib}")
    list(APPEND allowed_folders "${lib_folder}")
  endforeach()
  set(ALLOWED_${folder} "${allowed_folders}")
  list(APPEND folders "${folder}")
endforeach()

# Header name -> folders that have it.
set(problems "")
foreach(folder IN LISTS folders)
  file(GLOB headers RELATIVE "${KV_SOURCE_DIR}/${folder}" "${KV_SOURCE_DIR}/${folder}/*.h")
  foreach(header IN LISTS headers)
    if(DEFINED OWNER_${header})
      list(APPEND problems "${header} exists in ${OWNER_${header}}/ and in ${folder}/: header names must be unique")
    endif()
    set(OWNER_${header} "${folder}")
  endforeach()
endforeach()

foreach(folder IN LISTS folders)
  file(GLOB sources "${KV_SOURCE_DIR}/${folder}/*.cpp" "${KV_SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      set(owner "")
      if(included MATCHES "/")
        # A path: find the program folder it lands in, from the including
        # file's folder or from the source root.
        get_filename_component(dir "${source}" DIRECTORY)
        foreach(base "${dir}" "${KV_SOURCE_DIR}")
          get_filename_component(target "${included}" ABSOLUTE BASE_DIR "${base}")
          if(EXISTS "${target}")
            file(RELATIVE_PATH relative "${KV_SOURCE_DIR}" "${target}")
            string(REGEX MATCH "^[^/]+" first "${relative}")
            if(first IN_LIST folders)
              set(owner "${first}")
            endif()
            break()
          endif()
        endforeach()
      elseif(included MATCHES "^ui_.*\\.h$")
        set(owner "forms")
      elseif(DEFINED OWNER_${included})
        set(owner "${OWNER_${included}}")
      endif()
      if(owner STREQUAL "" OR owner STREQUAL folder OR owner IN_LIST ALLOWED_${folder})
        continue()
      endif()
      file(RELATIVE_PATH shown "${KV_SOURCE_DIR}" "${source}")
      list(APPEND problems "${shown} includes ${included} of ${owner}/, which kv_${folder} may not use")
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes against the library graph (cmake/KvLibrary.cmake):\n  ${text}")
endif()
