# The program's libraries and the one-way graph between them.
#
# Each program folder is one static library that exposes only its own folder
# as include path. A library sees the headers of another only by linking it,
# and it may link only the libraries its row below allows, so an upward
# include (link/ including an app/ header, say) does not build:
#
#   * configure time: kv_folder_library() refuses a dependency the table does
#     not allow, and kv_check_library_graph() refuses a library whose include
#     folders or link libraries reach past the table;
#   * build time: the target kv_check_includes (which every program library
#     depends on) runs cmake/CheckIncludes.cmake over the sources and stops
#     the build at an #include of a header of a library the table does not
#     allow (also one written with a relative path);
#   * compile time: the header is simply not on the include path.
#
# A new dependency is added here first, and only downward.

# Library -> the program libraries it may use (directly or through others).
set(KV_LIBRARIES kv_resources kv_model kv_link kv_widgets kv_graphs kv_forms
                 kv_editors kv_autotune kv_firmware kv_app)
set(KV_ALLOWED_kv_resources "")
set(KV_ALLOWED_kv_model     kv_resources)
set(KV_ALLOWED_kv_link      kv_model kv_resources)
set(KV_ALLOWED_kv_widgets   "")
set(KV_ALLOWED_kv_graphs    kv_link kv_model kv_resources kv_widgets)
set(KV_ALLOWED_kv_forms     kv_graphs kv_widgets kv_link kv_model kv_resources)
set(KV_ALLOWED_kv_editors   kv_forms kv_graphs kv_widgets kv_link kv_model kv_resources)
set(KV_ALLOWED_kv_autotune  kv_forms kv_graphs kv_widgets kv_link kv_model kv_resources)
set(KV_ALLOWED_kv_firmware  kv_forms kv_graphs kv_widgets kv_link kv_model kv_resources)
set(KV_ALLOWED_kv_app       kv_editors kv_autotune kv_firmware kv_forms kv_graphs kv_widgets
                            kv_link kv_model kv_resources)

# Folder of each library (the folder is the library's name without "kv_").
foreach(lib IN LISTS KV_LIBRARIES)
  string(REPLACE "kv_" "" folder ${lib})
  set(KV_FOLDER_${lib} ${folder})
endforeach()

# Libraries every program library may link besides the table: Qt, QCustomPlot
# and the generated build constants.
set(KV_QT_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::SerialPort Qt6::Network
               Qt6::PrintSupport QCustomPlotQt6::QCustomPlotQt6)

function(kv_require_allowed target dep)
  if(dep IN_LIST KV_LIBRARIES AND NOT dep IN_LIST KV_ALLOWED_${target})
    message(FATAL_ERROR "${target} may not depend on ${dep}: the library graph (cmake/KvLibrary.cmake) "
                        "allows ${target} only: ${KV_ALLOWED_${target}}")
  endif()
endfunction()

# kv_folder_library(<target> [DEPS <targets...>])
#
# One static library made of every .cpp/.h file of the current folder
# (main.cpp excepted), with the folder as its only include path.
function(kv_folder_library target)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  if(NOT target IN_LIST KV_LIBRARIES)
    message(FATAL_ERROR "${target} is not in the library graph (cmake/KvLibrary.cmake)")
  endif()
  foreach(dep IN LISTS L_DEPS)
    if(dep MATCHES "^kv_" AND NOT dep IN_LIST KV_LIBRARIES AND NOT dep STREQUAL "kv_buildinfo")
      message(FATAL_ERROR "${target}: ${dep} is not in the library graph (cmake/KvLibrary.cmake)")
    endif()
    kv_require_allowed(${target} ${dep})
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${KV_QT_LIBS} ${L_DEPS})
  if(TARGET kv_check_includes)
    add_dependencies(${target} kv_check_includes)
  endif()
endfunction()

# Build-time check of the #include lines of every program folder.
function(kv_add_include_check)
  set(args "")
  set(sources "")
  foreach(lib IN LISTS KV_LIBRARIES)
    string(REPLACE ";" "," allowed "${KV_ALLOWED_${lib}}")
    list(APPEND args "${KV_FOLDER_${lib}}=${allowed}")
    file(GLOB lib_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${KV_FOLDER_${lib}}/*.cpp ${CMAKE_SOURCE_DIR}/${KV_FOLDER_${lib}}/*.h)
    list(APPEND sources ${lib_sources})
  endforeach()
  string(REPLACE ";" "|" layers "${args}")
  set(KV_INCLUDE_CHECK_COMMAND ${CMAKE_COMMAND} "-DKV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DKV_LAYERS=${layers}"
      -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake PARENT_SCOPE)
  set(stamp ${CMAKE_BINARY_DIR}/kv_check_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DKV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DKV_LAYERS=${layers}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake ${CMAKE_SOURCE_DIR}/cmake/KvLibrary.cmake
    COMMENT "Checking that every library includes only headers of libraries below it"
    VERBATIM)
  add_custom_target(kv_check_includes DEPENDS ${stamp})
endfunction()

# Configure-time check, once every library exists: no library takes an
# include folder of the source tree other than its own, and none links a
# program library the table does not allow.
function(kv_check_library_graph)
  foreach(lib IN LISTS KV_LIBRARIES)
    if(NOT TARGET ${lib})
      continue()
    endif()
    set(own ${CMAKE_SOURCE_DIR}/${KV_FOLDER_${lib}})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${lib} ${property})
      if(NOT dirs)
        continue()
      endif()
      foreach(dir IN LISTS dirs)
        file(REAL_PATH "${dir}" real BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
        string(FIND "${real}/" "${CMAKE_SOURCE_DIR}/" in_tree)
        string(FIND "${real}/" "${CMAKE_BINARY_DIR}/" in_build)
        if(in_tree EQUAL 0 AND NOT in_build EQUAL 0 AND NOT real STREQUAL own)
          message(FATAL_ERROR "${lib} has the include folder ${dir}: a program library exposes and uses "
                              "only its own folder; headers of other libraries come with linking them")
        endif()
      endforeach()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${lib} ${property})
      if(NOT deps)
        continue()
      endif()
      foreach(dep IN LISTS deps)
        kv_require_allowed(${lib} ${dep})
      endforeach()
    endforeach()
  endforeach()
endfunction()
