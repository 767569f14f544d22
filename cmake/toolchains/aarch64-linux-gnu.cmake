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

# Target programs (the tests) run under qemu, with -L naming a root in which
# paths missing fall back to the build machine's. The loader must belong to
# the C library it will find: that is the multiarch libc6:arm64 (brought by
# the arm64 libraries, and first in the loader's search), so the root holds
# its loader beside the cross compiler's C++ runtime. A loader of another
# build than its C library breaks thread-local storage in loaded libraries.
# Without the multiarch loader the cross sysroot serves as the root. Without
# qemu the library still builds, but its tests cannot run.
set(RCW_MULTIARCH_LOADER /usr/lib/${RCW_TARGET_TRIPLET}/ld-linux-aarch64.so.1)
if(EXISTS ${RCW_MULTIARCH_LOADER})
  set(RCW_QEMU_ROOT ${CMAKE_BINARY_DIR}/qemu-root)
  file(MAKE_DIRECTORY ${RCW_QEMU_ROOT}/lib)
  file(CREATE_LINK ${RCW_MULTIARCH_LOADER} ${RCW_QEMU_ROOT}/lib/ld-linux-aarch64.so.1 SYMBOLIC)
  foreach(runtime libstdc++.so.6 libgcc_s.so.1)
    file(CREATE_LINK ${RCW_CROSS_SYSROOT}/lib/${runtime} ${RCW_QEMU_ROOT}/lib/${runtime} SYMBOLIC)
  endforeach()
else()
  set(RCW_QEMU_ROOT ${RCW_CROSS_SYSROOT})
endif()
find_program(RCW_QEMU_AARCH64 qemu-aarch64)
if(RCW_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RCW_QEMU_AARCH64} -L ${RCW_QEMU_ROOT})
endif()
