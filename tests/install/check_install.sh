#!/usr/bin/env bash
# check_install.sh BUILD NAMES: installs the build into a scratch prefix and
# builds a small C host against it twice: through the CMake package and
# through pkg-config. The installed library exports exactly NAMES (the
# header's list, one a line); the desk contract is installed as it is in the
# sources.
set -euo pipefail
build=$1 names=$2
source_dir=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(find "$prefix" -name 'librcwclient.so' | head -n1)
[ -n "$lib" ] || { echo "no librcwclient.so installed"; exit 1; }
libdir=$(dirname "$lib")
test -f "$prefix/include/rcwclient.h"
readelf -d "$lib" | grep -q 'SONAME.*librcwclient.so.1'
# The library needs DesAlgo at load; it lies beside it.
test -f "$libdir/libDesAlgo.so"

cmake -S "$source_dir/host" -B "$scratch/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-host" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/cmake-host/host"

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -o "$scratch/pc-host" "$source_dir/host/host.c" $(pkg-config --cflags --libs rcwclient)
LD_LIBRARY_PATH=$libdir "$scratch/pc-host"

# The installed library exports exactly what the header declares.
bash "$source_dir/../exports/check_exports.sh" elf nm "$lib" "$names"

# The desk contract and its schema, byte for byte as the sources hold them.
for file in desk-contract.json desk-contract.schema.json; do
  cmp "$source_dir/../../contract/$file" "$prefix/share/rcwclient/$file"
done

# Nothing simulated lies beside the installed library.
if ls "$libdir" | grep -E 'hnqiccard|kvinterface'; then echo "a backend beside the library"; exit 1; fi
echo "install: ok"
