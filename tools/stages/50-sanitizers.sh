#!/usr/bin/env bash
# The native suite built and run under AddressSanitizer with
# UndefinedBehaviorSanitizer (leaks included), then the concurrency test under
# ThreadSanitizer with its full count of calls (CMakePresets.json, workflows
# "asan" and "tsan"). Any finding fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
run_workflow asan
run_workflow tsan
