# Fuzz targets (tests/fuzz/*_fuzz.cpp): each defines only LLVMFuzzerTestOneInput
# and drives the library through the recording fakes. With -DRCW_FUZZ=ON
# (clang) each is a libFuzzer program (tools/stages/60-fuzz.sh runs them);
# otherwise each replays its seed corpus as a test.
option(RCW_FUZZ "Build the fuzz targets for libFuzzer (clang)" OFF)

file(GLOB RCW_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(source IN LISTS RCW_FUZZ_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source} support/scenario_${RCW_PLATFORM}.cpp ${RCW_PLATFORM_LOADER_SOURCE})
  target_include_directories(${name} PRIVATE support ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE RCW_FUZZ_LIBRARY_FILE="${RCW_LIBRARY_FILE}")
  # GTest for the support's header only; nothing of it is called.
  target_link_libraries(${name} PRIVATE fakerecorder GTest::gtest ${CMAKE_DL_LIBS})
  # testhost generates the expected texts.
  add_dependencies(${name} scenarios testhost)
  if(RCW_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay.cpp)
    add_test(NAME ${name} COMMAND ${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endforeach()
