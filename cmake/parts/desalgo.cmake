# DesAlgo: the triple-DES library that rcwclient links to for its enciphered
# fields. libcrypto does the cipher on Linux, CryptoAPI on Windows; it is
# installed beside the library.
if(WIN32)
  add_library(DesAlgo SHARED ${PROJECT_SOURCE_DIR}/desalgo/desalgo_cryptoapi.cpp)
  target_link_libraries(DesAlgo PRIVATE advapi32)
  # DesAlgo.dll, exporting TrippleDES undecorated and needing no runtime DLL.
  set_target_properties(DesAlgo PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  if(MINGW)
    target_link_options(DesAlgo PRIVATE -Wl,--kill-at -static)
    # Nothing of the C++ runtime's exception or thread support is linked in:
    # its thread runtime would take a thread-local storage slot at every load
    # and never give it back.
    target_compile_options(DesAlgo PRIVATE -fno-exceptions -fno-rtti)
    # The linker's import library would name the undecorated symbol; callers
    # of the stdcall function look for TrippleDES@16, imported as TrippleDES.
    if(NOT CMAKE_DLLTOOL)
      message(FATAL_ERROR "DesAlgo needs dlltool for its import library")
    endif()
    add_custom_command(TARGET DesAlgo POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} --kill-at --dllname DesAlgo.dll
              --input-def ${PROJECT_SOURCE_DIR}/desalgo/DesAlgo.def
              --output-lib $<TARGET_LINKER_FILE:DesAlgo>
      VERBATIM)
  endif()
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  add_library(DesAlgo SHARED ${PROJECT_SOURCE_DIR}/desalgo/desalgo_openssl.cpp)
  target_link_libraries(DesAlgo PRIVATE OpenSSL::Crypto)
  target_link_options(DesAlgo PRIVATE -Wl,--no-undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(DesAlgo PRIVATE -fno-gnu-unique)
  endif()
endif()
target_include_directories(DesAlgo PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/desalgo>)
target_compile_definitions(DesAlgo PRIVATE DESALGO_BUILDING)
target_compile_options(DesAlgo PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
set_target_properties(DesAlgo PROPERTIES CXX_VISIBILITY_PRESET hidden)

target_link_libraries(rcwclient PRIVATE DesAlgo)

install(TARGETS DesAlgo EXPORT rcwclientTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
