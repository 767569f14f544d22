# The habits every component's targets share.

# rcw_warnings(<target>...): the project's warnings.
function(rcw_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
  endforeach()
endfunction()

# rcw_unloaded_with_library(<target> [EXCEPTIONS] [RUN_PATH <entry>...])
# A module that is loaded and unloaded with the library, many times in one
# process (the library, DesAlgo, the backends and everything that stands in
# for one, the seam they link):
# - on Linux it must really unload at dlclose, so no GNU unique symbols;
#   RUN_PATH gives its run path ($ORIGIN: the folder it lies in);
# - on Windows it is built without exceptions, whose runtime's thread support
#   takes a thread-local storage slot at every load and never frees it (a
#   process has 1,088; DEVELOPERS.md), and a DLL exports its entry points
#   undecorated. EXCEPTIONS keeps them: the simulated backends read their
#   scenario with nlohmann-json, which throws; rcwcli and rcwd load them once
#   per process, by path, before the library, and keep them loaded.
function(rcw_unloaded_with_library target)
  cmake_parse_arguments(ARG "EXCEPTIONS" "" "RUN_PATH" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(WIN32)
    if(NOT ARG_EXCEPTIONS)
      target_compile_options(${target} PRIVATE -fno-exceptions)
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
  else()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()
    if(ARG_RUN_PATH)
      list(JOIN ARG_RUN_PATH ":" run_path)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "${run_path}" BUILD_WITH_INSTALL_RPATH ON)
    endif()
  endif()
endfunction()
