# rcw_text_table(<output.inc> <input list> <macro> [CHARSET <charset>])
# Generates, at build time, a table of texts as hex-escaped bytes.
function(rcw_text_table output input macro)
  cmake_parse_arguments(ARG "" "CHARSET" "" ${ARGN})
  if(NOT ARG_CHARSET)
    set(ARG_CHARSET CP936)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DMACRO=${macro}
            -DCHARSET=${ARG_CHARSET} -P ${PROJECT_SOURCE_DIR}/cmake/cp936_table.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/cp936_table.cmake
    COMMENT "Converting ${input} to ${ARG_CHARSET}"
    VERBATIM)
endfunction()
