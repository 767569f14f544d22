# Script mode: cmake -DCONTRACT=<desk-contract.json> -DOUTPUT=<page.md> -P parameters_page.cmake
#
# Writes the manual's parameter tables from the desk contract: for every
# export and backend entry point each parameter's name, C declaration,
# direction, kind, size rule, personal-data class and meaning, and what each
# return code means. The header documents the same parameters by their C
# names; the build's drift check holds the contract to the header.
cmake_minimum_required(VERSION 3.20)
file(READ ${CONTRACT} contract)

# Meanings hold ";": the JSON text travels as one named argument.
function(get out text)
  string(JSON value ERROR_VARIABLE fault GET "${text}" ${ARGN})
  if(fault)
    message(FATAL_ERROR "${CONTRACT}: ${fault}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A table cell: no "|" of its own, catalogue identifiers linked.
function(cell out text)
  string(REPLACE "|" "&#124;" text "${text}")
  string(REGEX REPLACE "(MSG_[A-Z0-9_]+)" "@ref \\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(glossary out key)
  string(JSON count LENGTH "${contract}" ${key})
  set(rows "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name MEMBER "${contract}" ${key} ${i})
    get(meaning "${contract}" ${key} ${name})
    string(APPEND rows "| `${name}` | ${meaning} |\n")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

function(section out list title intro)
  string(JSON count LENGTH "${contract}" ${list})
  set(page "## ${title} {#parameters_${list}}\n\n${intro}\n\n")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    get(fn "${contract}" ${list} ${i})
    get(name "${fn}" name)
    get(summary "${fn}" summary)
    get(convention "${fn}" convention)
    get(effects "${fn}" effects)
    string(JSON neffects LENGTH "${fn}" effects)
    set(effect_list "")
    math(EXPR elast "${neffects} - 1")
    foreach(e RANGE ${elast})
      get(effect "${fn}" effects ${e})
      list(APPEND effect_list "`${effect}`")
    endforeach()
    list(JOIN effect_list ", " effect_list)
    cell(summary "${summary}")
    if(list STREQUAL "exports")
      set(link " See ${name}().")
    else()
      set(link "")
    endif()
    string(JSON entry ERROR_VARIABLE no_entry GET "${fn}" reaches entry_point)
    if(no_entry)
      set(reaches "")
      set(reaches_head "")
      set(reaches_rule "")
    else()
      set(reaches " Its words go to `${entry}` (@ref parameters_${entry}).")
      set(reaches_head " to `${entry}` |")
      set(reaches_rule "---|")
    endif()
    string(APPEND page "### ${name} {#parameters_${name}}\n\n${summary}${link}${reaches} Effects: ${effect_list}. "
                       "Calling convention on 32-bit Windows: `${convention}`.\n\n")
    string(JSON nparams LENGTH "${fn}" params)
    if(nparams EQUAL 0)
      string(APPEND page "No parameters.\n\n")
    else()
      string(APPEND page "| # | parameter | C | direction | kind | size | personal | meaning |${reaches_head}\n"
                         "|---|---|---|---|---|---|---|---|${reaches_rule}\n")
      math(EXPR plast "${nparams} - 1")
      foreach(k RANGE ${plast})
        get(p "${fn}" params ${k})
        math(EXPR position "${k} + 1")
        foreach(member name c direction kind meaning)
          get(${member} "${p}" ${member})
        endforeach()
        set(size "")
        string(JSON rule ERROR_VARIABLE none MEMBER "${p}" size 0)
        if(NOT none)
          get(bytes "${p}" size ${rule})
          if(rule STREQUAL "fixed")
            set(size "${bytes} bytes")
          elseif(rule STREQUAL "at_least")
            set(size "at least ${bytes} bytes")
          else()
            set(size "`${bytes}` bytes")
          endif()
          string(JSON terminator ERROR_VARIABLE none GET "${p}" terminator)
          if(NOT none AND terminator)
            string(APPEND size ", NUL included")
          endif()
        endif()
        string(JSON of ERROR_VARIABLE none GET "${p}" of)
        if(NOT none)
          set(size "of `${of}`")
        endif()
        string(JSON range ERROR_VARIABLE none GET "${p}" range)
        if(NOT none)
          get(low "${p}" range 0)
          get(high "${p}" range 1)
          if(NOT (low STREQUAL "-2147483648" AND high STREQUAL "2147483647"))
            set(size "${size} ${low} to ${high}")
          endif()
        endif()
        string(JSON personal ERROR_VARIABLE none GET "${p}" personal)
        if(none)
          set(personal "")
        else()
          set(personal "`${personal}`")
        endif()
        cell(meaning "${meaning}")
        set(handed "")
        if(NOT no_entry)
          get(argument "${fn}" reaches arguments ${k})
          if(argument EQUAL 0)
            set(handed " |")
          else()
            set(handed " argument ${argument} |")
          endif()
        endif()
        string(APPEND page "| ${position} | `${name}` | `${c}` | ${direction} | ${kind} | ${size} | ${personal} | ${meaning} |${handed}\n")
      endforeach()
      string(APPEND page "\n")
    endif()
    string(APPEND page "| returns | success | meaning |\n|---|---|---|\n")
    string(JSON nreturns LENGTH "${fn}" returns)
    math(EXPR rlast "${nreturns} - 1")
    foreach(k RANGE ${rlast})
      get(r "${fn}" returns ${k})
      string(JSON code ERROR_VARIABLE none GET "${r}" code)
      if(none)
        set(code "any other")
      endif()
      get(ok "${r}" ok)
      if(ok)
        set(ok yes)
      else()
        set(ok no)
      endif()
      get(meaning "${r}" meaning)
      cell(meaning "${meaning}")
      string(APPEND page "| ${code} | ${ok} | ${meaning} |\n")
    endforeach()
    string(APPEND page "\n")
  endforeach()
  set(${out} "${page}" PARENT_SCOPE)
endfunction()

glossary(classes personal_classes)
glossary(effects effects)
section(exports_page exports "The exports"
  "In the order of the header's export list.")
section(reader_page reader_driver "The reader driver's entry points"
  "What the library and the simulated reader driver rely on; a site whose driver differs describes it in its own copy of the contract.")
section(service_page card_service "The card service's entry points"
  "What the library and the simulated card service rely on.")

file(WRITE ${OUTPUT} "# Parameters, from the desk contract {#parameters}

These tables are made from the desk contract, `share/rcwclient/desk-contract.json`
(its shape and use: `docs/contract.md` of the sources): every parameter of
every export and backend entry point with a name in the desk's terms, the C
declaration it belongs to, its direction and kind, the size of a buffer
(fixed, at least so many bytes, or the value of a named size parameter, and
whether that size holds the terminating NUL), its class of personal data and
what it means, and what each return code means. Texts are GB18030 (which
contains code page 936). A `rcw_word` that the library hands on unchanged is
described by what the backend entry point it reaches does with it, as the
simulated backends read it.

Kinds: `integer` a number; `text` a NUL-terminated text; `bytes` raw bytes;
`message` a message buffer (@ref buffers); `int_pointer` the address of a
32-bit integer; `size` the size in bytes of the buffer it names; `ignored`
a parameter nothing reads (give 0).

| personal-data class | what it covers |
|---|---|
${classes}
| effect | what it means |
|---|---|
${effects}
${exports_page}${reader_page}${service_page}")
