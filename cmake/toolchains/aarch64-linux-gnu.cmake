# Cross build for Linux arm64 with Debian's cross compiler and multiarch
# arm64 libraries (dpkg --add-architecture arm64). Test programs run through
# qemu user emulation; nothing of the target is ever run directly.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RCW_TARGET_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RCW_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RCW_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RCW_TARGET_TRIPLET})

# The cross compiler's own sysroot holds the C and C++ runtimes; the
# multiarch folders under / hold the arm64 libraries installed with apt
# (libgtest-dev:arm64, libssl-dev:arm64, ...).
set(RCW_CROSS_SYSROOT /usr/${RCW_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${RCW_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the arm64 .pc files (and the architecture-free
# ones), never at the build machine's; PKG_CONFIG_PATH still adds the
# caller's own folders.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RCW_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Target programs (the tests) run under qemu; -L makes the target's loader
# come from the cross sysroot, and paths missing there fall back to the build
# machine's, so the arm64 multiarch libraries are found too. Without qemu the
# library still builds, but its tests cannot run.
find_program(RCW_QEMU_AARCH64 qemu-aarch64)
if(RCW_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RCW_QEMU_AARCH64} -L ${RCW_CROSS_SYSROOT})
endif()
