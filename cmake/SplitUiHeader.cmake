# Splits a header that uic generated into
#   - the header its users include: the form class with its members and the
#     declarations of setupUi() and retranslateUi(), and
#   - a source file with those two functions' definitions, compiled once in
#     kv_forms.
# uic writes both functions into the class, so every file that includes the
# header would otherwise compile them again (the main form's setupUi() alone
# is several thousand lines).
#
# FORWARD lists promoted widgets as <Class>=<header> pairs, separated by "|".
# In a form that holds one, the header keeps only a declaration of the class
# (the form holds a pointer to it), and only the source, whose setupUi()
# creates the widget, includes its header; a file that uses the widget's
# members includes the header itself. This keeps a heavy header (one that
# pulls in whole Qt modules) out of every file that includes the form's.
#
#   cmake -DUIC_HEADER=<uic output> -DHEADER=<ui_name.h> -DSOURCE=<ui_name_setup.cpp>
#         [-DFORWARD=<Class>=<header>|...] -P SplitUiHeader.cmake

cmake_minimum_required(VERSION 3.21)

file(READ "${UIC_HEADER}" text)
get_filename_component(header_name "${HEADER}" NAME)
get_filename_component(source_name "${SOURCE}" NAME)

string(REGEX MATCH "\nclass (Ui_[A-Za-z0-9_]+)\n" class_line "${text}")
set(class_name "${CMAKE_MATCH_1}")
if(class_name STREQUAL "")
  message(FATAL_ERROR "${UIC_HEADER}: no form class found")
endif()

set(definitions "")
foreach(function setupUi retranslateUi)
  # "    void <function>(<Type> *<name>)\n    {\n ... \n    } // <function>\n"
  string(REGEX MATCH "\n    void ${function}\\(([^)\n]*)\\)\n    {\n" opening "${text}")
  set(parameters "${CMAKE_MATCH_1}")
  set(closing "\n    } // ${function}\n")
  string(FIND "${text}" "${opening}" begin)
  string(FIND "${text}" "${closing}" end)
  if(opening STREQUAL "" OR begin LESS 0 OR end LESS begin)
    message(FATAL_ERROR "${UIC_HEADER}: ${function}() not found in the shape uic writes")
  endif()
  string(LENGTH "${opening}" opening_length)
  string(LENGTH "${closing}" closing_length)
  math(EXPR body_begin "${begin} + ${opening_length}")
  math(EXPR body_length "${end} - ${body_begin}")
  string(SUBSTRING "${text}" ${body_begin} ${body_length} body)
  string(APPEND definitions "void ${class_name}::${function}(${parameters})\n{\n${body}\n} // ${function}\n\n")

  math(EXPR tail_begin "${end} + ${closing_length}")
  string(SUBSTRING "${text}" 0 ${begin} before)
  string(SUBSTRING "${text}" ${tail_begin} -1 after)
  set(text "${before}\n    void ${function}(${parameters});\n${after}")
endforeach()

set(source_includes "#include \"${header_name}\"\n")
if(DEFINED FORWARD AND NOT FORWARD STREQUAL "")
  string(REPLACE "|" ";" forward_list "${FORWARD}")
  foreach(pair IN LISTS forward_list)
    if(NOT pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "FORWARD: \"${pair}\" is not <Class>=<header>")
    endif()
    set(forward_class "${CMAKE_MATCH_1}")
    set(forward_header "${CMAKE_MATCH_2}")
    set(include_line "\n#include \"${forward_header}\"\n")
    string(FIND "${text}" "${include_line}" at)
    if(at LESS 0)
      # A form without the widget has nothing to change; one that holds it
      # under another header would otherwise be left half done.
      string(FIND "${text}" " ${forward_class} *" used)
      if(used GREATER_EQUAL 0)
        message(FATAL_ERROR "${UIC_HEADER}: ${forward_class} is promoted without #include \"${forward_header}\"")
      endif()
      continue()
    endif()
    string(REPLACE "${include_line}" "\nclass ${forward_class}; // ${forward_header}: included by ${source_name}\n"
           text "${text}")
    string(APPEND source_includes "#include \"${forward_header}\"\n")
  endforeach()
endif()

file(WRITE "${HEADER}" "${text}")
file(WRITE "${SOURCE}" "// setupUi() and retranslateUi() of ${class_name}, split off ${header_name}.\n\n${source_includes}\nQT_BEGIN_NAMESPACE\n\n${definitions}QT_END_NAMESPACE\n")
