# The Windows suite runs under Wine (CMAKE_CROSSCOMPILING_EMULATOR): headless,
# in a throw-away prefix, with one persistent wineserver for the whole run.
if(NOT WIN32)
  return()
endif()

# Windows-only test programs.
foreach(name dll_test)
  add_executable(${name} windows/${name}.cpp)
  target_link_libraries(${name} PRIVATE testhost)
  add_dependencies(${name} scenarios)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()

# A host linked against the import library, started in the scenario folder
# with the complete fakes (it finds the fakes' recorder in its working folder).
add_executable(implib_host windows/implib_host.c)
target_link_libraries(implib_host PRIVATE rcwclient)
set_target_properties(implib_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/scenarios/ok)
add_dependencies(implib_host scenarios)
add_test(NAME implib_host COMMAND implib_host WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# The export and import tables of rcwclient.dll, read with objdump.
find_program(RCW_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
add_test(NAME dll_tables
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_dll_tables.sh ${RCW_OBJDUMP}
                 $<TARGET_FILE:rcwclient> ${PROJECT_SOURCE_DIR}/include/rcwclient.h)
add_test(NAME dll_slot_allocation
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_no_slot_allocation.sh ${RCW_OBJDUMP}
                 $<TARGET_FILE:rcwclient> $<TARGET_FILE:DesAlgo>)

# One Wine session for the whole run: a persistent wineserver started and
# stopped by the fixture "wine", a throw-away prefix in the build folder.
add_test(NAME wine_start COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/wine_session.sh start)
add_test(NAME wine_stop COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/wine_session.sh stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# Puts every test of the calling folder into the session. Without a display
# Wine's MessageBoxA returns at once.
function(rcw_join_wine_session)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win32 WINEDEBUG=-all
                 "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 DISPLAY=unset: WAYLAND_DISPLAY=unset:)
    if(NOT test MATCHES "^wine_(start|stop)$")
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
      # Every Windows test takes well under a minute; one seen hanging in
      # Wine once (the concurrency test, after its calls) is cut off here.
      set_property(TEST ${test} PROPERTY TIMEOUT 180)
    endif()
  endforeach()
endfunction()
# Run when this folder and the top-level one are complete, so tests added
# after this file join too.
cmake_language(DEFER CALL rcw_join_wine_session)
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL rcw_join_wine_session)")
