# kv_add_subdirectories(): adds every folder right below the current source
# folder that holds a CMakeLists.txt, in name order (tests, tools, bench and
# fuzz keep one folder per area or program).
#
# The glob lists those CMakeLists.txt files with CONFIGURE_DEPENDS, so the
# build's own check configures again when one appears or goes, in a new
# folder as well as in a folder that was there before.
macro(kv_add_subdirectories)
  file(GLOB _kv_subdirectory_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _kv_subdirectory_lists)
  foreach(_kv_subdirectory_list IN LISTS _kv_subdirectory_lists)
    get_filename_component(_kv_subdirectory ${_kv_subdirectory_list} DIRECTORY)
    add_subdirectory(${_kv_subdirectory})
  endforeach()
endmacro()
