# The installed package, used by a C host through CMake and pkg-config.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check_install.sh ${PROJECT_BINARY_DIR})
endif()
