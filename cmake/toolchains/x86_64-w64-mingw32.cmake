# Cross-build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64):
# the 64-bit rcwclient.dll, which runs every call in the 32-bit worker of the
# windows build (win64/), and its tests. Programs are run under Wine in a
# 64-bit prefix, which runs the 32-bit worker too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RCW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RCW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RCW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RCW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RCW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs beside any program or library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(RCW_WINE wine)
if(RCW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RCW_WINE})
endif()
