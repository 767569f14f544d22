# Script mode: cmake -DCATALOGUE=<catalogue.txt> -DGLOSSES=<glosses.txt>
#                    -DOUTPUT=<page.md> -P catalogue_page.cmake
#
# Writes the manual's catalogue page: every text of the library's catalogue as
# UTF-8, its code page 936 bytes (converted here with iconv, as the library's
# own build converts them), the bytes a copy writes, and its English gloss.
cmake_minimum_required(VERSION 3.20)
find_program(ICONV iconv REQUIRED)
get_filename_component(work ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${work})

# The two texts shown only when binding fails are never copied into a buffer.
set(box_texts MSG_READER_LIB_LOAD_FAILED MSG_SERVICE_LIB_LOAD_FAILED)

file(STRINGS ${GLOSSES} gloss_lines ENCODING UTF-8 REGEX "^[A-Z]")
foreach(line IN LISTS gloss_lines)
  string(REPLACE "\t" ";" fields "${line}")  # no ";" in the glosses
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${GLOSSES}: a line without identifier, gloss and use: ${line}")
  endif()
  list(GET fields 0 id)
  list(GET fields 1 gloss_${id})
  list(GET fields 2 use_${id})
endforeach()

set(rows "")
set(ids "")
file(STRINGS ${CATALOGUE} lines ENCODING UTF-8 REGEX "^[A-Z]")
foreach(line IN LISTS lines)
  string(FIND "${line}" "\t" tab)
  string(SUBSTRING "${line}" 0 ${tab} id)
  math(EXPR start "${tab} + 1")
  string(SUBSTRING "${line}" ${start} -1 text)
  if(NOT DEFINED gloss_${id})
    message(FATAL_ERROR "${GLOSSES}: no gloss for ${id}")
  endif()
  list(APPEND ids ${id})

  file(WRITE ${work}/text.utf8 "${text}")
  execute_process(COMMAND ${ICONV} -f UTF-8 -t CP936
                  INPUT_FILE ${work}/text.utf8 OUTPUT_FILE ${work}/text.cp936 RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CATALOGUE}: ${id} is not convertible to code page 936")
  endif()
  file(READ ${work}/text.cp936 hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(LENGTH bytes size)
  list(JOIN bytes " " shown_bytes)
  if(id IN_LIST box_texts)
    set(written "shown, never written")
  else()
    math(EXPR written "${size} + 1")
    set(written "${written} bytes")
  endif()
  # A trailing blank is part of the text: show it.
  string(REGEX REPLACE " $" " *(and a trailing blank)*" shown_text "${text}")
  string(APPEND rows "| @anchor ${id} `${id}`<br>${written} | ${shown_text}<br><small>`${shown_bytes} 00`</small> | ${gloss_${id}}<br><small>${use_${id}}</small> |\n")
endforeach()
file(REMOVE ${work}/text.utf8 ${work}/text.cp936)

foreach(line IN LISTS gloss_lines)
  string(REGEX MATCH "^[A-Z0-9_]+" id "${line}")
  if(NOT id IN_LIST ids)
    message(FATAL_ERROR "${GLOSSES}: ${id} is not in the catalogue")
  endif()
endforeach()

list(LENGTH ids total)
file(WRITE ${OUTPUT} "# The message catalogue {#catalogue}

Every fixed text the library writes, ${total} in all, generated from the
library's own list when the manual is built. The library stores and writes
them in code page 936 (simplified Chinese, double-byte); decode a message
buffer with code page 936 (`GBK` in most converters) before you show it.

A catalogue text is copied whole, its terminating NUL included, from the
buffer's first byte on, whatever the buffer held; the bytes behind the new
terminator keep their values, and nothing is appended. The byte count
under each identifier counts that copy, the NUL included; the longest is 68 bytes. The first two
texts are never written into a buffer: binding shows them (see @ref backends).

Other texts in a message buffer come from the backends: the reader driver's
error text (up to 499 bytes, see @ref buffers), or whatever a card-service
entry point that receives the buffer writes there.

| Identifier, bytes written | Text, and its code page 936 bytes | In English, and where it is written |
|---|---|---|
${rows}")
