#!/usr/bin/env bash
# The integrator's reference and first programs: builds the manual (target
# doc, warnings are errors), installs the library with the simulated backends
# into a scratch prefix, and runs each program of examples/ against them (C on
# Linux and, cross-built, under Wine; C#, Java, Python, Node), checking what
# it prints against the demo desk's values.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
need_packages doxygen python3 mono-mcs mono-runtime libmono-i18n-cjk4.0-cil default-jdk-headless libjna-java nodejs
command -v npm >/dev/null || need_packages npm
need_architecture i386
need_packages g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386

# The library's builds are the presets demo and demo-windows (build/demo,
# build/demo-windows); the examples' own builds and prefixes go here.
B=$ROOT/build/examples
EX=$ROOT/examples
WINDOWS_TOOLCHAIN=$ROOT/cmake/toolchains/i686-w64-mingw32.cmake
cd "$ROOT"

echo "== Linux: library, simulated backends and the manual"
cmake --preset demo >/dev/null
cmake --build --preset demo -j"$JOBS" >/dev/null
cmake --build --preset demo --target doc
test -f "$ROOT/build/demo/manual/html/index.html"
P=$B/prefix
rm -rf "$P"
cmake --install "$ROOT/build/demo" --prefix "$P" >/dev/null

echo "== Windows: library and simulated backends"
cmake --preset demo-windows >/dev/null
cmake --build --preset demo-windows -j"$JOBS" >/dev/null
WP=$B/windows-prefix
rm -rf "$WP"
cmake --install "$ROOT/build/demo-windows" --prefix "$WP" >/dev/null

echo "== building the first programs"
cmake -S "$EX/c" -B "$B/c-linux" -DCMAKE_PREFIX_PATH="$P" >/dev/null
cmake --build "$B/c-linux" >/dev/null
# The toolchain searches packages only in its root; the package is named.
cmake -S "$EX/c" -B "$B/c-windows" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_TOOLCHAIN" \
      -Drcwclient_DIR="$WP/lib/cmake/rcwclient" >/dev/null
cmake --build "$B/c-windows" >/dev/null
mkdir -p "$B/csharp"
mcs -out:"$B/csharp/desk.exe" "$EX/csharp/Desk.cs"
(cd "$EX/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# What the demo desk holds, read from its scenario.
read -r CARD_NUMBER HOLDER_NAME < <(python3 -c '
import json, sys
card = json.load(open(sys.argv[1], encoding="utf-8"))["card"]
print(card["number"], card["holder"]["name"])' "$ROOT/sim/scenarios/demo.json")

passed=0
failed=0
# check NAME COMMAND...: runs a first program and checks the desk sequence it
# prints: opened, the card number, the holder's name, closed.
check() {
    local name=$1 out status=0
    shift
    out=$("$@" 2>&1 | tr -d '\r') || status=$?
    if [ $status -eq 0 ] && grep -qxF "open: 0" <<<"$out" && grep -qxF "card number: $CARD_NUMBER" <<<"$out" &&
        grep -qxF "holder name: $HOLDER_NAME" <<<"$out" && grep -q '^close: 0' <<<"$out"; then
        passed=$((passed + 1))
        echo "-- $name: ok"
    else
        failed=$((failed + 1))
        echo "-- $name: FAILED (exit $status)"
    fi
    sed 's/^/   /' <<<"$out"
}

# Linux: the library and the simulated backends are found on the search path.
export LD_LIBRARY_PATH=$P/lib:$P/lib/rcwclient-sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
check "C (Linux)" "$B/c-linux/desk"
check "C# (Mono)" mono "$B/csharp/desk.exe"
check "Java (JNA)" java -cp /usr/share/java/jna.jar "$EX/java/Desk.java"
check "Python (ctypes)" python3 "$EX/python/desk.py"
check "JavaScript (Node, koffi)" node "$EX/node/desk.js"
unset LD_LIBRARY_PATH

# Windows under Wine, as the Windows suite runs (tests/windows/wine_session.cmake):
# headless, a throw-away prefix, one wineserver for the run. The library and
# the simulated backends are found on the DLL search path.
export WINEPREFIX=$B/wineprefix WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
windows_path() { echo "Z:${1//\//\\}"; }
sh "$ROOT/tests/windows/wine_session.sh" start
trap 'sh "$ROOT/tests/windows/wine_session.sh" stop' EXIT
export WINEPATH="$(windows_path "$WP/bin");$(windows_path "$WP/lib/rcwclient-sim")"
check "C (Windows, Wine)" wine "$B/c-windows/desk.exe"

echo "examples: $passed passed, $failed failed"
[ $failed -eq 0 ]
