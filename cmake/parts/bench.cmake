# Measurements (bench/, Google Benchmark and callgrind), not part of the test
# suite: -DRCW_BUILD_BENCH=ON in a Release build. The measuring scenario holds
# the library, the lean backends of bench/ and the real DesAlgo.
option(RCW_BUILD_BENCH "Build the measurements in bench/" OFF)

if(RCW_BUILD_BENCH AND NOT WIN32)
  find_package(benchmark REQUIRED)
  set(RCW_BENCH_SCENARIO ${CMAKE_BINARY_DIR}/bench/scenario)
  set(RCW_BENCH_LIBRARY_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}rcwclient${CMAKE_SHARED_LIBRARY_SUFFIX})

  foreach(backend IN ITEMS "reader;hnqiccard" "service;kvinterface")
    list(GET backend 0 role)
    list(GET backend 1 name)
    add_library(bench_${role} SHARED ${PROJECT_SOURCE_DIR}/bench/fake_${role}.cpp)
    target_include_directories(bench_${role} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    set_target_properties(bench_${role} PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${RCW_BENCH_SCENARIO})
  endforeach()
  add_custom_target(bench_scenario ALL
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rcwclient> ${RCW_BENCH_SCENARIO}/${RCW_BENCH_LIBRARY_FILE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DesAlgo> ${RCW_BENCH_SCENARIO}/$<TARGET_FILE_NAME:DesAlgo>
    DEPENDS rcwclient DesAlgo bench_reader bench_service)

  foreach(program IN ITEMS calls_bench instructions)
    add_executable(rcw_${program} ${PROJECT_SOURCE_DIR}/bench/${program}.cpp ${RCW_PLATFORM_LOADER_SOURCE})
    target_include_directories(rcw_${program} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src
                               ${PROJECT_SOURCE_DIR}/desalgo)
    target_compile_definitions(rcw_${program} PRIVATE
      RCW_BENCH_SCENARIO="${RCW_BENCH_SCENARIO}"
      RCW_BENCH_LIBRARY_FILE="${RCW_BENCH_LIBRARY_FILE}"
      RCW_BENCH_READER_FILE="libhnqiccard.so" RCW_BENCH_SERVICE_FILE="libkvinterface.so"
      RCW_BENCH_DESALGO_FILE="$<TARGET_FILE_NAME:DesAlgo>")
    target_link_libraries(rcw_${program} PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(rcw_${program} bench_scenario)
  endforeach()
  target_link_libraries(rcw_calls_bench PRIVATE benchmark::benchmark)
endif()
