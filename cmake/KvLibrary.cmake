# kv_folder_library(<target> [DEPS <targets...>])
#
# One static library per program folder, made of every .cpp/.h/.ui file in it
# (main.cpp excepted). While a folder has no sources yet the target is an
# INTERFACE library, so dependants can already name it.
function(kv_folder_library target)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${KV_ALL_INCLUDE_DIRS})
    target_link_libraries(${target} PUBLIC ${KV_QT_LIBS} ${L_DEPS})
    # A source that includes "ui_<name>.h" gets it generated from forms/<name>.ui.
    set_target_properties(${target} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/forms)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${KV_ALL_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${KV_QT_LIBS} ${L_DEPS})
  endif()
endfunction()
