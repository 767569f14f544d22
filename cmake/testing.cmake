# rcw_add_test(NAME <name> [SOURCES <file>...] [COMMAND <command>...]
#              [LIBRARIES <lib>...] [DEFINITIONS <def>...] [INCLUDES <dir>...]
#              [DEPENDS <target>...] [ENVIRONMENT <var=value>...] [LABELS <label>...]
#              [TIMEOUT <seconds>])
#
# Without COMMAND: a test program <name> built from SOURCES (default
# <name>.cpp) and linked to testhost, LIBRARIES besides; it runs as test
# <name> in the tests' build folder, where the rig folders are. With
# COMMAND: a test that runs that command (a program of SOURCES is still built
# when they are given; $<TARGET_FILE:<name>> names it).
#
# Every test also gets what the platform's runs need (the lists
# RCW_TEST_ENVIRONMENT, RCW_TEST_ENVIRONMENT_MODIFICATION and RCW_TEST_FIXTURES
# and the time-out RCW_TEST_TIMEOUT of the calling folder, unless TIMEOUT
# gives the test its own; see tests/windows/wine_session.cmake).
function(rcw_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;COMMAND;LIBRARIES;DEFINITIONS;INCLUDES;DEPENDS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "rcw_add_test: NAME missing")
  endif()
  set(name ${ARG_NAME})
  if(NOT ARG_COMMAND AND NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  if(ARG_SOURCES)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE testhost ${ARG_LIBRARIES})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    add_dependencies(${name} rigs ${ARG_DEPENDS})
  endif()
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND ${name})
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${RCW_TESTS_BINARY_DIR})
  rcw_test_platform_properties(${name})
  if(ARG_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  if(ARG_LABELS)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
  if(ARG_TIMEOUT)
    set_property(TEST ${name} PROPERTY TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# What every test of the platform needs, for tests made otherwise.
function(rcw_test_platform_properties name)
  if(RCW_TEST_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${RCW_TEST_ENVIRONMENT})
  endif()
  if(RCW_TEST_ENVIRONMENT_MODIFICATION)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${RCW_TEST_ENVIRONMENT_MODIFICATION})
  endif()
  if(RCW_TEST_FIXTURES)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED ${RCW_TEST_FIXTURES})
  endif()
  if(RCW_TEST_TIMEOUT)
    set_property(TEST ${name} PROPERTY TIMEOUT ${RCW_TEST_TIMEOUT})
  endif()
endfunction()

# Windows: every test, of whichever component, runs under Wine in one session.
if(WIN32 AND RCW_BUILD_TESTS)
  include(${PROJECT_SOURCE_DIR}/tests/windows/wine_session.cmake)
endif()
