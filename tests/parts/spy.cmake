# The desk recorder, driven from outside: rcwcli runs as its own process with
# the spy backends in front of the simulated ones; a host loads the spies.
if(TARGET rcwcli AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(spy_folders RCW_SIM_FOLDER="${CMAKE_BINARY_DIR}/rcwclient-sim" RCW_SPY_FOLDER="${CMAKE_BINARY_DIR}/rcwclient-spy")
  add_executable(spy_test spy/spy_test.cpp sim/command_posix.cpp)
  target_include_directories(spy_test PRIVATE sim ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(spy_test PRIVATE testhost nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
  target_compile_definitions(spy_test PRIVATE RCWCLI="$<TARGET_FILE:rcwcli>" ${spy_folders}
                             RCW_FAKES="${CMAKE_CURRENT_BINARY_DIR}/fakes")
  add_dependencies(spy_test rcwcli spy scenarios)
  add_test(NAME spy COMMAND spy_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  add_executable(spy_threads_test spy/threads_test.cpp)
  target_link_libraries(spy_threads_test PRIVATE testhost nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
  target_compile_definitions(spy_threads_test PRIVATE ${spy_folders} RCW_LIBRARY="$<TARGET_FILE:rcwclient>")
  add_dependencies(spy_threads_test spy simulator rcwclient)
  add_test(NAME spy_threads COMMAND spy_threads_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

# Windows: the demo through the spies under Wine (the suite's emulator); the
# export tables, the variant's without the optional entry point; the spies
# link no thread runtime of their own (the recorder they share stays loaded,
# so it takes its slot once per process).
if(TARGET rcwcli AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME spy_demo_windows
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/spy/windows_demo.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:rcwcli> ${CMAKE_BINARY_DIR}/rcwclient-sim ${CMAKE_BINARY_DIR}/rcwclient-spy
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  find_program(RCW_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
  add_test(NAME spy_exports
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/spy/check_windows_exports.sh ${RCW_OBJDUMP}
                   ${PROJECT_SOURCE_DIR}/src/backends/entry_points.h
                   $<TARGET_FILE:spy_reader_driver> $<TARGET_FILE:spy_card_service>
                   $<TARGET_FILE:spy_reader_driver_variant> $<TARGET_FILE:spy_card_service_variant>)
  add_test(NAME spy_slot_allocation
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_no_slot_allocation.sh ${RCW_OBJDUMP}
                   $<TARGET_FILE:spy_reader_driver> $<TARGET_FILE:spy_card_service>
                   $<TARGET_FILE:spy_reader_driver_variant> $<TARGET_FILE:spy_card_service_variant>)
endif()
