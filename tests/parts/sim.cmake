# The simulated desk and rcwcli, driven as an integrator does: rcwcli runs as
# its own process against the library and the simulated backends.
# A cross build starts rcwcli through the build's emulator too: the command
# line runs on the build machine, which cannot run target programs itself.
if(TARGET rcwcli AND NOT WIN32 AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(rcwcli_launcher "")
  if(CMAKE_CROSSCOMPILING)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND rcwcli_launcher "\"${word}\",")
    endforeach()
  endif()
  add_executable(simulated_desk_test sim/desk_test.cpp sim/command_posix.cpp)
  target_include_directories(simulated_desk_test PRIVATE sim)
  target_link_libraries(simulated_desk_test PRIVATE testhost nlohmann_json::nlohmann_json)
  target_compile_definitions(simulated_desk_test PRIVATE
    RCWCLI="$<TARGET_FILE:rcwcli>" "RCWCLI_LAUNCHER=${rcwcli_launcher}" RCW_SIM_FOLDER="${RCW_SIM_DIR}"
    RCW_DEMO_SCENARIO="${PROJECT_SOURCE_DIR}/sim/scenarios/demo.json")
  add_dependencies(simulated_desk_test rcwcli)
  add_test(NAME simulated_desk COMMAND simulated_desk_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

# The Windows build: the desk demo runs under the suite's emulator (Wine).
if(TARGET rcwcli AND WIN32)
  add_test(NAME simulated_desk_demo COMMAND rcwcli demo)
endif()
