# A cross build searches the target's root only. Boost's Asio and Beast are
# header-only: the build machine's copy (Debian's libboost-dev) serves the
# target as well, through a folder that holds nothing else, so that none of
# the build machine's other headers come in.
find_path(RCW_BOOST_HEADERS boost/version.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(RCW_BOOST_HEADERS AND NOT TARGET Boost::boost)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/boost-headers)
  file(CREATE_LINK ${RCW_BOOST_HEADERS}/boost ${CMAKE_BINARY_DIR}/boost-headers/boost SYMBOLIC)
  add_library(Boost::boost INTERFACE IMPORTED)
  set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/boost-headers)
  set(Boost_FOUND TRUE)
endif()
