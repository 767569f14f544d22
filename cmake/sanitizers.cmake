# Sanitizer builds: -DRCW_SANITIZE=address,undefined (or thread) instruments
# every target defined after it: included before the first one.

if(RCW_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "RCW_SANITIZE needs GCC or Clang")
  endif()
  set(RCW_SANITIZER_FLAGS -fsanitize=${RCW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # One shared runtime for the programs and the libraries they load, found
    # where the compiler keeps it. Calls through the backend tables have the
    # tables' types, not the fakes' all-word ones, which -fsanitize=function
    # would report on every call.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE RCW_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND RCW_SANITIZER_FLAGS -shared-libsan -fno-sanitize=function)
    add_link_options(-Wl,-rpath,${RCW_SANITIZER_RUNTIME_DIR})
  endif()
  add_compile_options(${RCW_SANITIZER_FLAGS})
  add_link_options(${RCW_SANITIZER_FLAGS})
  if(RCW_SANITIZE MATCHES "address")
    # The address sanitizer's shared runtime: a program built without it that
    # loads an instrumented library (the installed library's plain C host, a
    # fuzz target) gets it preloaded.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    else()
      set(runtime libasan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE RCW_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
