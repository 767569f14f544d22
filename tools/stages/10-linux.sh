#!/usr/bin/env bash
# Linux (native): build, install into a scratch prefix, run the suite
# (CMakePresets.json, workflow "linux").
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
run_workflow linux
