# The Windows suite runs under Wine (CMAKE_CROSSCOMPILING_EMULATOR): headless,
# in a throw-away prefix, with one persistent wineserver for the whole run,
# started and stopped by the fixture "wine". rcw_add_test gives every test
# the session's environment, the fixture and a time-out: a test that hangs
# fails at it instead of holding up the run.
set(RCW_TEST_ENVIRONMENT
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win32 WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d")
# Without a display Wine's MessageBoxA returns at once.
set(RCW_TEST_ENVIRONMENT_MODIFICATION DISPLAY=unset: WAYLAND_DISPLAY=unset:)
set(RCW_TEST_TIMEOUT 180)

add_test(NAME wine_start COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh start)
add_test(NAME wine_stop COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_session.sh stop)
foreach(test wine_start wine_stop)
  rcw_test_platform_properties(${test})
endforeach()
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set(RCW_TEST_FIXTURES wine)
