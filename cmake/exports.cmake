# The export list: the header's RCWCLIENT_EXPORTS(X) is read once, at
# configure time, into
#   RCW_EXPORT_NAMES_FILE  generated/exports.txt, the 44 names one a line,
#                          which every check of an export table reads;
#   RCW_DEF_FILE           generated/rcwclient.def, the Windows export table.
# A stdcall export is listed in the .def as name@N (N: 4 bytes per parameter,
# every parameter being one 32-bit word) so that the import library carries
# the decorated symbol; the linker then exports it undecorated.
set(RCW_EXPORT_COUNT 44)
set(RCW_HEADER ${PROJECT_SOURCE_DIR}/include/rcwclient.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RCW_HEADER})

file(READ ${RCW_HEADER} text)
string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" text "${text}")
string(REPLACE "\\\n" " " text "${text}")
string(REGEX MATCH "#define RCWCLIENT_EXPORTS\\(X\\)[^\n]*" list "${text}")
string(REGEX MATCHALL "X\\([ ]*RCW_(STDCALL|CDECL)[ ]*,[ ]*[A-Za-z0-9_]+[ ]*,[ ]*\\([^)]*\\)[ ]*\\)" entries "${list}")
set(RCW_EXPORT_NAMES "")
set(def_lines "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "X\\([ ]*RCW_(STDCALL|CDECL)[ ]*,[ ]*([A-Za-z0-9_]+)[ ]*,[ ]*\\(([^)]*)\\)" _ "${entry}")
  set(conv ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(STRIP "${CMAKE_MATCH_3}" params)
  if(params STREQUAL "" OR params STREQUAL "void")
    set(count 0)
  else()
    string(REGEX MATCHALL "," commas "${params}")
    list(LENGTH commas count)
    math(EXPR count "${count} + 1")
  endif()
  list(APPEND RCW_EXPORT_NAMES ${name})
  if(conv STREQUAL "STDCALL")
    math(EXPR bytes "${count} * 4")
    list(APPEND def_lines "    ${name}@${bytes}")
  else()
    list(APPEND def_lines "    ${name}")
  endif()
endforeach()

list(LENGTH RCW_EXPORT_NAMES found)
if(NOT found EQUAL RCW_EXPORT_COUNT)
  message(FATAL_ERROR "rcwclient.h: ${found} exports read from RCWCLIENT_EXPORTS, ${RCW_EXPORT_COUNT} expected")
endif()

list(JOIN RCW_EXPORT_NAMES "\n" names_body)
set(RCW_EXPORT_NAMES_FILE ${PROJECT_BINARY_DIR}/generated/exports.txt)
file(CONFIGURE OUTPUT ${RCW_EXPORT_NAMES_FILE} CONTENT "${names_body}\n")
list(JOIN def_lines "\n" def_body)
set(RCW_DEF_FILE ${PROJECT_BINARY_DIR}/generated/rcwclient.def)
file(CONFIGURE OUTPUT ${RCW_DEF_FILE} CONTENT "LIBRARY rcwclient.dll\nEXPORTS\n${def_body}\n")
unset(text)
unset(list)
unset(entries)
