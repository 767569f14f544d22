# rcw_fuzz_target(<name> SEEDS <folder> [SOURCES <file>...] [LIBRARIES <lib>...]
#                 [DEPENDS <target>...] [WORKING_DIRECTORY <folder>])
# A fuzz target: SOURCES (default <name>.cpp) define only
# LLVMFuzzerTestOneInput. With RCW_FUZZ (clang) it is a libFuzzer program,
# run as the test <name> (label "fuzz") for RCW_FUZZ_SECONDS from its seeds,
# new inputs going to a working corpus of the build's own (the seeds are only
# read); otherwise the test <name> replays the seeds (tests/fuzz/replay.cpp),
# so every input once found stays a regression test.
function(rcw_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS;WORKING_DIRECTORY" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(RCW_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/work)
    file(MAKE_DIRECTORY ${work}/${name})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${RCW_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                     -artifact_prefix=${work}/${name}- -print_final_stats=1 ${work}/${name} ${ARG_SEEDS}
             WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES LABELS fuzz ENVIRONMENT UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
    if(RCW_ASAN_RUNTIME)
      # Built with the shared sanitizer runtime, which must come first.
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT LD_PRELOAD=${RCW_ASAN_RUNTIME})
    endif()
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_SEEDS} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  rcw_test_platform_properties(${name})
endfunction()
