#!/usr/bin/env bash
# run.sh WIN32_BUILD WIN64_BUILD [CALLS]: rcwbench of both builds under Wine
# (a 64-bit prefix in WIN64_BUILD/wineprefix, one wineserver for the run):
# a call through the 32-bit library in-process, through the 64-bit library
# and its worker, and a bare round trip on a pipe between the same two
# processes. Not a test: the figures go into docs/performance.md.
set -euo pipefail
win32=$(cd "$1" && pwd) win64=$(cd "$2" && pwd) calls=${3:-10000}
winpath() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); echo "Z:${p//\//\\}"; }
export WINEPREFIX=$win64/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wine wineboot.exe </dev/null >/dev/null 2>&1
export RCW_COMPARE_SIM=$(winpath "$win32/rcwclient-sim") RCW_WORKER32_SIM=$(winpath "$win32/rcwclient-sim")
export RCW_WORKER32=$(winpath "$win32/rcwclient-worker32.exe")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine "$win32/rcwbench.exe" "$calls" </dev/null | tr -d '\r'
wine "$win64/rcwbench.exe" "$calls" </dev/null | tr -d '\r'
