# Shared by the scripts in tools/: package installs and the stage tally.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}

# need_packages PKG...: installs with apt-get whatever is not installed yet.
need_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -z "${RCW_APT_UPDATED:-}" ]; then
        $sudo apt-get update -q >/dev/null
        export RCW_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# need_architecture ARCH: lets apt install packages of a foreign architecture.
need_architecture() {
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo dpkg --add-architecture "$1"
    unset RCW_APT_UPDATED
}

# The packages every native build needs.
need_native_toolchain() {
    need_packages cmake make g++ pkg-config libgtest-dev libgmock-dev libssl-dev libc-bin nlohmann-json3-dev libboost-dev \
                  python3 python3-jsonschema
}

# run_workflow NAME: configure, build and test with the presets of that name
# (CMakePresets.json), JOBS at a time.
run_workflow() {
    CMAKE_BUILD_PARALLEL_LEVEL=$JOBS CTEST_PARALLEL_LEVEL=$JOBS cmake --workflow --preset "$1"
}
