# rcwd.exe for 32-bit Windows: Winsock for Asio, the runtime linked in, beside
# rcwclient.dll and DesAlgo.dll in the build folder as rcwcli.exe is. Its
# test runs it under Wine against a client on the Linux side of the loopback.
target_compile_definitions(rcwd_parts PUBLIC _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(rcwd_parts PUBLIC ws2_32 mswsock iphlpapi advapi32)
target_link_options(rcwd PRIVATE -static)

if(RCW_BUILD_TESTS)
  find_program(RCW_PYTHON3 python3)
  if(RCW_PYTHON3)
    add_executable(rcwd_wine_client tests/windows/wine_client.cpp)
    target_link_libraries(rcwd_wine_client PRIVATE Boost::boost nlohmann_json::nlohmann_json ws2_32 mswsock)
    target_compile_definitions(rcwd_wine_client PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options(rcwd_wine_client PRIVATE -static)
    add_test(NAME rcwd_wine
             COMMAND ${RCW_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/rcwd_wine_test.py
                     $<TARGET_FILE:rcwd> ${PROJECT_SOURCE_DIR}/sim/scenarios/demo.json $<TARGET_FILE:rcwd_wine_client>)
    # In the suite's Wine session.
    rcw_test_platform_properties(rcwd_wine)
    set_tests_properties(rcwd_wine PROPERTIES LABELS windows TIMEOUT 300)
  endif()
endif()
