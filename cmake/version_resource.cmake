# rcw_version_resource(<target> <description>): on Windows, a version
# resource in the DLL or program (FileVersion, ProductName, ...), which is
# what integrators read in the file's properties. Elsewhere nothing: the
# version is in the file name.
if(WIN32)
  enable_language(RC)
endif()

set(RCW_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
# FILEVERSION takes four numbers.
string(REPLACE "." "," RCW_VERSION_WORDS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

function(rcw_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(RCW_FILE_TYPE VFT_APP)
  else()
    set(RCW_FILE_TYPE VFT_DLL)
  endif()
  set(RCW_FILE_DESCRIPTION "${description}")
  set(RCW_TARGET ${target})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_version.rc)
  # Filled twice: the values here, then the file's name once it is known.
  configure_file(${RCW_VERSION_RESOURCE_TEMPLATE} ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${rc})
endfunction()
