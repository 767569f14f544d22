# The answering fakes: both backends built over answering.cpp instead of the
# recorder, for tests that call from many threads at once (scenario
# "answering").
add_library(fakeanswering SHARED fakes/answering.cpp)
target_include_directories(fakeanswering PUBLIC ${PROJECT_SOURCE_DIR}/include fakes)
target_compile_definitions(fakeanswering PRIVATE FAKE_RECORDER_BUILDING PUBLIC fake=answering)

foreach(backend IN ITEMS "reader;hnqiccard;reader_driver.cpp" "service;kvinterface;card_service.cpp")
  list(GET backend 0 role)
  list(GET backend 1 name)
  list(GET backend 2 source)
  add_library(fake_answering_${role} SHARED fakes/${source})
  target_link_libraries(fake_answering_${role} PRIVATE fakeanswering)
  set_target_properties(fake_answering_${role} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "${RCW_LIBRARY_PREFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakes/answering
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakes/answering)
  if(MINGW)
    target_link_options(fake_answering_${role} PRIVATE -Wl,--kill-at)
    target_compile_options(fake_answering_${role} PRIVATE -fno-exceptions)
  endif()
endforeach()

# With the real DesAlgo, which the concurrency test also calls (from the
# scenario folder) to predict the deciphered binding information.
rcw_scenario(answering BACKENDS fake_answering_reader fake_answering_service DesAlgo)
target_include_directories(concurrency_test PRIVATE ${PROJECT_SOURCE_DIR}/desalgo)
target_compile_definitions(concurrency_test PRIVATE RCW_DESALGO_FILE="$<TARGET_FILE_NAME:DesAlgo>")
add_custom_target(scenario_answering DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/scenarios/answering/.stamp)
add_dependencies(scenarios scenario_answering)
