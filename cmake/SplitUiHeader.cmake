# Splits a header that uic generated into
#   - the header its users include: the form class with its members and the
#     declarations of setupUi() and retranslateUi(), and
#   - a source file with those two functions' definitions, compiled once in
#     kv_forms.
# uic writes both functions into the class, so every file that includes the
# header would otherwise compile them again (the main form's setupUi() alone
# is several thousand lines).
#
#   cmake -DUIC_HEADER=<uic output> -DHEADER=<ui_name.h> -DSOURCE=<ui_name_setup.cpp>
#         -P SplitUiHeader.cmake

cmake_minimum_required(VERSION 3.21)

file(READ "${UIC_HEADER}" text)
get_filename_component(header_name "${HEADER}" NAME)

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

file(WRITE "${HEADER}" "${text}")
file(WRITE "${SOURCE}" "// setupUi() and retranslateUi() of ${class_name}, split off ${header_name}.\n\n#include \"${header_name}\"\n\nQT_BEGIN_NAMESPACE\n\n${definitions}QT_END_NAMESPACE\n")
