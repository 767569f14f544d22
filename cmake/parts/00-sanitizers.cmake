# Sanitizer builds: -DRCW_SANITIZE=address,undefined (or thread) instruments
# the library and every target defined after it (fakes, tests, tools).
# Named so that it comes before the other parts and their targets.
set(RCW_SANITIZE "" CACHE STRING "Sanitizers for the library and the suite, e.g. address,undefined or thread")

if(RCW_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "RCW_SANITIZE needs GCC or Clang")
  endif()
  set(RCW_SANITIZER_FLAGS -fsanitize=${RCW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The instrumented library is loaded into hosts that carry the runtime.
    list(APPEND RCW_SANITIZER_FLAGS -shared-libsan)
  endif()
  target_compile_options(rcwclient PRIVATE ${RCW_SANITIZER_FLAGS})
  target_link_options(rcwclient PRIVATE ${RCW_SANITIZER_FLAGS})
  add_compile_options(${RCW_SANITIZER_FLAGS})
  add_link_options(${RCW_SANITIZER_FLAGS})
endif()
