# Under a sanitizer the installed library carries its runtime, which must come
# first in a host that was built without it: the plain C host of the install
# test gets it preloaded (and the build tools it runs leave leak checks off).
if(RCW_SANITIZE AND TEST install AND RCW_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE RCW_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set_tests_properties(install PROPERTIES ENVIRONMENT "LD_PRELOAD=${RCW_ASAN_RUNTIME};ASAN_OPTIONS=detect_leaks=0")
endif()
