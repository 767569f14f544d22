# The drift check's half made at configure time: the contract's functions
# with their C parameter types, as macro lists for drift_check.cpp, which
# holds them against rcwclient.h and src/backends/entry_points.h.
#   RCW_CONTRACT_FILE     the contract (read here; a change reconfigures)
#   RCW_CONTRACT_HEADER   the header written
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RCW_CONTRACT_FILE})
file(READ ${RCW_CONTRACT_FILE} rcw_contract_json)

# Meanings hold ";", so the JSON text travels as one named argument.
function(rcw_contract_get out text)
  string(JSON value ERROR_VARIABLE fault GET "${text}" ${ARGN})
  if(fault)
    message(FATAL_ERROR "${RCW_CONTRACT_FILE}: ${fault}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(rcw_contract_list list macro with_declarations out)
  string(JSON count ERROR_VARIABLE fault LENGTH "${rcw_contract_json}" ${list})
  if(fault)
    message(FATAL_ERROR "${RCW_CONTRACT_FILE}: ${fault}")
  endif()
  set(body "#define ${macro}(X)")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    rcw_contract_get(fn "${rcw_contract_json}" ${list} ${i})
    rcw_contract_get(name "${fn}" name)
    rcw_contract_get(convention "${fn}" convention)
    string(TOUPPER "${convention}" convention)
    string(JSON nparams LENGTH "${fn}" params)
    set(types "")
    set(declarations "")
    if(nparams GREATER 0)
      math(EXPR plast "${nparams} - 1")
      foreach(k RANGE ${plast})
        rcw_contract_get(c "${fn}" params ${k} c)
        if(NOT c MATCHES "^(const char \\*|char \\*|int \\*|rcw_word|int)( ?[A-Za-z_][A-Za-z0-9_]*)?$")
          message(FATAL_ERROR "${RCW_CONTRACT_FILE}: ${list} ${name}: parameter ${k}: \"${c}\" is no C declaration of a word")
        endif()
        string(STRIP "${CMAKE_MATCH_1}" type)
        list(APPEND types "${type}")
        list(APPEND declarations "${c}")
      endforeach()
    endif()
    list(JOIN types ", " types)
    list(JOIN declarations ", " declarations)
    if(types STREQUAL "")
      set(types void)
    endif()
    if(with_declarations)
      string(APPEND body " \\\n    X(${name}, RCW_${convention}, (${types}), \"(${declarations})\")")
    else()
      string(APPEND body " \\\n    X(${name}, RCW_${convention}, (${types}))")
    endif()
  endforeach()
  set(${out} "${body}\n#define ${macro}_COUNT ${count}\n" PARENT_SCOPE)
endfunction()

rcw_contract_list(exports RCW_CONTRACT_EXPORTS TRUE exports_body)
rcw_contract_list(reader_driver RCW_CONTRACT_READER_DRIVER FALSE reader_body)
rcw_contract_list(card_service RCW_CONTRACT_CARD_SERVICE FALSE service_body)
file(CONFIGURE OUTPUT ${RCW_CONTRACT_HEADER} CONTENT
"// Made from contract/desk-contract.json at configure time (contract/drift.cmake).
#pragma once
${exports_body}
${reader_body}
${service_body}" @ONLY)
unset(rcw_contract_json)
