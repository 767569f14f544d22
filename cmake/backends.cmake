# The two backend libraries' file names, defined here once. Everything that
# loads a backend (the library, rcwcli, the tests) gets them as the compile
# definitions RCW_READER_DRIVER_FILE and RCW_CARD_SERVICE_FILE by linking
# rcw_backend_files; everything that stands in for one (fakes, simulator,
# measuring stand-ins) is named by rcw_name_as_backend().
set(RCW_READER_DRIVER_NAME hnqiccard)
set(RCW_CARD_SERVICE_NAME kvinterface)

# Backends are libX.so on Linux and X.dll (no prefix) on Windows.
if(WIN32)
  set(RCW_BACKEND_PREFIX "")
else()
  set(RCW_BACKEND_PREFIX ${CMAKE_SHARED_LIBRARY_PREFIX})
endif()
set(RCW_READER_DRIVER_FILE ${RCW_BACKEND_PREFIX}${RCW_READER_DRIVER_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
set(RCW_CARD_SERVICE_FILE ${RCW_BACKEND_PREFIX}${RCW_CARD_SERVICE_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})

add_library(rcw_backend_files INTERFACE)
target_compile_definitions(rcw_backend_files INTERFACE
  RCW_READER_DRIVER_FILE="${RCW_READER_DRIVER_FILE}" RCW_CARD_SERVICE_FILE="${RCW_CARD_SERVICE_FILE}")

# rcw_name_as_backend(<target> reader_driver|card_service): the target's file
# is that backend's.
function(rcw_name_as_backend target role)
  if(role STREQUAL "reader_driver")
    set(name ${RCW_READER_DRIVER_NAME})
  elseif(role STREQUAL "card_service")
    set(name ${RCW_CARD_SERVICE_NAME})
  else()
    message(FATAL_ERROR "rcw_name_as_backend: no backend ${role}")
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "${RCW_BACKEND_PREFIX}")
endfunction()
