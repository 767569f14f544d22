#!/usr/bin/env bash
# Linux arm64: cross-built with Debian's aarch64 compiler and the arm64
# multiarch libraries; every test program runs under qemu-aarch64
# (CMakePresets.json, workflow "arm64").
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
# The build machine's side: CMake, pkg-config, iconv for the text tables, and
# the architecture-free JSON headers.
need_packages cmake make pkg-config libc-bin nlohmann-json3-dev \
              g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
need_architecture arm64
# libc6:arm64 also brings the code page converters (gconv) that the error
# line uses at run time under qemu; the cross sysroot has none.
need_packages libc6:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libssl-dev:arm64

run_workflow arm64
