# Every option of the build, declared once, and the summary printed at the
# end of configuring: which components are built, and why one is not.
option(RCW_BUILD_TESTS "Build the test suite" ON)
set(RCW_SANITIZE "" CACHE STRING "Sanitizers for the library and the suite, e.g. address,undefined or thread")
option(RCW_FUZZ "Build the fuzz targets for libFuzzer (clang)" OFF)
set(RCW_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs")
option(RCW_BUILD_BENCH "Build the measurements in bench/ (Linux)" OFF)
option(RCW_BROWSER_TESTS "Test the page client and the desk page in Chromium (needs node and npm ci in bridge/web/tests)" OFF)

# rcw_built(<component>) / rcw_not_built(<component> <why>): a component says
# whether it is built; one that is not says why (a missing dependency, an
# option, the platform), so nothing drops out of the build unseen.
function(rcw_built component)
  set_property(GLOBAL APPEND PROPERTY RCW_BUILT_COMPONENTS ${component})
endfunction()
function(rcw_not_built component why)
  set_property(GLOBAL APPEND PROPERTY RCW_NOT_BUILT_COMPONENTS "${component}: ${why}")
endfunction()

# rcw_component(<component> [NEEDS <target>...]): the component is built when
# every target it needs exists; otherwise the summary names the missing ones
# and the calling folder stops here (a macro: its return() leaves the
# caller's CMakeLists.txt).
macro(rcw_component rcw_component_name)
  cmake_parse_arguments(rcw_component "" "" "NEEDS" ${ARGN})
  set(rcw_component_missing "")
  foreach(rcw_component_target IN LISTS rcw_component_NEEDS)
    if(NOT TARGET ${rcw_component_target})
      list(APPEND rcw_component_missing ${rcw_component_target})
    endif()
  endforeach()
  if(rcw_component_missing)
    list(JOIN rcw_component_missing ", " rcw_component_missing)
    rcw_not_built("${rcw_component_name}" "needs ${rcw_component_missing}, not found")
    return()
  endif()
  rcw_built("${rcw_component_name}")
endmacro()

function(rcw_print_summary)
  get_property(built GLOBAL PROPERTY RCW_BUILT_COMPONENTS)
  get_property(not_built GLOBAL PROPERTY RCW_NOT_BUILT_COMPONENTS)
  list(JOIN built ", " built)
  message(STATUS "rcwclient ${PROJECT_VERSION} for ${RCW_PLATFORM} (${CMAKE_SYSTEM_PROCESSOR}), ${CMAKE_BUILD_TYPE}")
  message(STATUS "  built: ${built}")
  foreach(line IN LISTS not_built)
    message(STATUS "  not built: ${line}")
  endforeach()
  set(options "")
  foreach(option RCW_BUILD_TESTS RCW_SANITIZE RCW_FUZZ RCW_BUILD_BENCH RCW_BROWSER_TESTS)
    string(APPEND options " ${option}=${${option}}")
  endforeach()
  message(STATUS "  options:${options}")
endfunction()
