# The 32-bit Windows library: rcwclient.dll, whose export table holds exactly
# the header's export list, undecorated; statically linked runtime; the import
# library librcwclient.dll.a for hosts that link at build time.
if(NOT WIN32)
  return()
endif()

# rcw_export_list(<header> <out names> <out def lines>): reads the
# RCWCLIENT_EXPORTS(X) list. A stdcall export is listed as name@N (N: 4 bytes
# per parameter, every parameter being one 32-bit word) so that the import
# library carries the decorated symbol; the linker then exports it undecorated.
function(rcw_export_list header out_names out_lines)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" text "${text}")
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX MATCH "#define RCWCLIENT_EXPORTS\\(X\\)[^\n]*" list "${text}")
  string(REGEX MATCHALL "X\\([ ]*RCW_(STDCALL|CDECL)[ ]*,[ ]*[A-Za-z0-9_]+[ ]*,[ ]*\\([^)]*\\)[ ]*\\)" entries "${list}")
  set(names "")
  set(lines "")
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
    list(APPEND names ${name})
    if(conv STREQUAL "STDCALL")
      math(EXPR bytes "${count} * 4")
      list(APPEND lines "    ${name}@${bytes}")
    else()
      list(APPEND lines "    ${name}")
    endif()
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_lines} ${lines} PARENT_SCOPE)
endfunction()

set(RCW_HEADER ${PROJECT_SOURCE_DIR}/include/rcwclient.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RCW_HEADER})
rcw_export_list(${RCW_HEADER} RCW_EXPORT_NAMES RCW_DEF_LINES)
list(LENGTH RCW_EXPORT_NAMES RCW_EXPORT_COUNT)
if(NOT RCW_EXPORT_COUNT EQUAL 44)
  message(FATAL_ERROR "rcwclient.h: ${RCW_EXPORT_COUNT} exports read from RCWCLIENT_EXPORTS, 44 expected")
endif()
list(JOIN RCW_DEF_LINES "\n" RCW_DEF_BODY)
set(RCW_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/generated/rcwclient.def)
file(CONFIGURE OUTPUT ${RCW_DEF_FILE}
     CONTENT "LIBRARY rcwclient.dll\nEXPORTS\n${RCW_DEF_BODY}\n")

target_sources(rcwclient PRIVATE ${RCW_DEF_FILE})
set_target_properties(rcwclient PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
target_link_options(rcwclient PRIVATE -static -Wl,--kill-at -Wl,--no-undefined)
# Hosts load and unload the library many times in one process: it links
# nothing of the C++ runtime's exception or thread support, whose thread
# runtime takes a thread-local storage slot at every load and never frees it.
target_compile_options(rcwclient PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(rcwclient PRIVATE ws2_32 user32)

# The linker's own import library would carry the undecorated symbols; build
# it from the .def instead, so a host compiled with the header's stdcall
# declarations links (_name@N) and imports by the undecorated name.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${RCW_MINGW_TRIPLE}-dlltool dlltool REQUIRED)
endif()
add_custom_command(TARGET rcwclient POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${RCW_DEF_FILE} -D $<TARGET_FILE_NAME:rcwclient>
          -l $<TARGET_LINKER_FILE:rcwclient>
  VERBATIM)
