#!/usr/bin/env bash
# Release packages: the Debian packages for amd64 and arm64 and the Windows
# zip, made with CPack from the build folders of the earlier stages (each is
# built here only when it is absent), then proven as a desk would use them:
# lintian; the amd64 packages installed with dpkg, the demo run from them, a C
# host built against them with pkg-config and with find_package, and their
# removal checked; the zip unpacked and its demo run under Wine; the arm64
# packages unpacked and their demo run under qemu; the desk MSI (both
# Windows builds) installed, upgraded over an older build and removed under
# Wine (packaging/msi/msi_wine_test.py).
set -euo pipefail
# (Output is matched from here-strings, not pipes: grep -q stops reading
# early, and the writer's broken pipe would fail the pipeline.)
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
need_packages dpkg-dev file lintian unzip
need_architecture i386
need_packages g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
need_packages nlohmann-json3-dev g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
need_packages g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wixl msitools \
    doxygen python3
need_architecture arm64
# dpkg-shlibdeps reads the arm64 C++ runtime's dependency information from
# its multiarch package; the cross compiler's copy belongs to no target package.
need_packages libc6:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libssl-dev:arm64 libstdc++6:arm64

LINUX=$ROOT/build/linux WINDOWS=$ROOT/build/windows ARM64=$ROOT/build/arm64
PACKAGES=(librcwclient1 librcwclient-dev rcwclient-tools)
VERSION=$(sed -nE 's/^project\(rcwclient VERSION ([0-9.]+).*/\1/p' "$ROOT/CMakeLists.txt")
[ -n "$VERSION" ] || { echo "no project version in CMakeLists.txt"; exit 1; }

work=$(mktemp -d)
# purge_packages: none of the packages is left on the machine, not even
# their configuration.
purge_packages() {
    local present=()
    for pkg in "${PACKAGES[@]}"; do
        case $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || echo not-installed) in
            not-installed) ;;
            *) present+=("$pkg") ;;
        esac
    done
    [ ${#present[@]} -eq 0 ] || dpkg --purge "${present[@]}" >/dev/null
}
cleanup() {
    local status=$?
    purge_packages || status=1
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
# A run stopped half-way may have left them installed.
purge_packages

# package PRESET GENERATOR CMAKE-ARGS...: the earlier stage's build folder
# (build/PRESET, made here only when absent, from the same preset), packed by
# CPack. The Debian packages install into /usr and the multiarch library
# folder, so the Linux builds are configured for them (CMake picks that folder
# by itself only for a native build configured for /usr from the start).
package() {
    local preset=$1 generator=$2 dir=$ROOT/build/$1
    shift 2
    echo "== packages from build/$preset"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" -j"$JOBS" >/dev/null
    rm -rf "$dir/packages"
    # CPack's notes on the simulated backends (no soname, so no shlibs
    # entry) go to its log, shown when it fails.
    (cd "$dir" && cpack -G "$generator" >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; return 1; }
}
package linux DEB -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
package arm64 DEB -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -aarm64 -qDEB_HOST_MULTIARCH 2>/dev/null)"
package windows ZIP

debs=()
for arch in amd64 arm64; do
    [ $arch = amd64 ] && dir=$LINUX || dir=$ARM64
    for pkg in "${PACKAGES[@]}"; do
        deb=$dir/packages/${pkg}_${VERSION}_${arch}.deb
        [ -f "$deb" ] || { echo "missing $deb"; exit 1; }
        debs+=("$deb")
    done
done
ZIP=$WINDOWS/packages/rcwclient-$VERSION-win32.zip
[ -f "$ZIP" ] || { echo "missing $ZIP"; exit 1; }

for deb in "${debs[@]}"; do
    echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -c "$deb" | awk '{ print "   ", $1, $6, $7, $8 }'
done
echo "== $(basename "$ZIP")"
unzip -l "$ZIP" | sed 's/^/    /'

# The runtime packages name the libcrypto package that dpkg-shlibdeps found,
# and carry the shared-library information of their libraries.
for arch in amd64 arm64; do
    [ $arch = amd64 ] && dir=$LINUX || dir=$ARM64
    deb=$dir/packages/librcwclient1_${VERSION}_${arch}.deb
    grep -q 'libssl3' <<<"$(dpkg-deb -f "$deb" Depends)" || { echo "$arch: no libcrypto dependency"; exit 1; }
    grep -qx "librcwclient 1 librcwclient1 (>= $VERSION)" <<<"$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs)" \
        || { echo "$arch: no shlibs entry for librcwclient.so.1"; exit 1; }
done

echo "== lintian"
# Warnings fail too: each is fixed or overridden with its reason
# (packaging/lintian/).
lintian --fail-on error,warning "${debs[@]}" || {
    echo "lintian found errors or warnings"; exit 1; }
echo "lintian: clean"

echo "== dpkg -i (amd64)"
dpkg -i "${debs[@]:0:3}" >/dev/null
for pkg in "${PACKAGES[@]}"; do
    dpkg-query -L "$pkg" >"$work/$pkg.files"
done
grep -q 'librcwclient.so.1 ' <<<"$(ldconfig -p)" || { echo "librcwclient.so.1 is not in the loader's cache"; exit 1; }

# The version the packages carry, from dpkg, not from the build.
installed_version=$(dpkg-query -W -f='${Version}' rcwclient-tools)
[ "$(rcwcli --version)" = "rcwcli $installed_version" ] || {
    echo "rcwcli --version: $(rcwcli --version), package: $installed_version"; exit 1; }
[ "$(rcwd --version)" = "rcwd $installed_version" ] || {
    echo "rcwd --version: $(rcwd --version), package: $installed_version"; exit 1; }

echo "== rcwcli demo (installed)"
out=$(cd "$work" && rcwcli demo)
grep -qx 'demo: 10 steps, 10 succeeded' <<<"$out" || { echo "$out"; exit 1; }
tail -n1 <<<"$out"

echo "== C host against librcwclient-dev"
host_source=$ROOT/tests/install/host
cc -o "$work/pc-host" "$host_source/host.c" $(pkg-config --cflags --libs rcwclient)
"$work/pc-host"
cmake -S "$host_source" -B "$work/cmake-host" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host"
# The installed library binds the simulated backends from the loader's path.
out=$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir rcwclient)/rcwclient-sim rcwcli --system demo)
grep -qx 'demo: 10 steps, 10 succeeded' <<<"$out" || {
    echo "the installed library did not bind the simulated backends"; exit 1; }

echo "== dpkg -r"
dpkg -r "${PACKAGES[@]}" >/dev/null
for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || echo not-installed)
    case $status in not-installed|config-files) ;; *) echo "$pkg: $status after removal"; exit 1 ;; esac
    while read -r path; do
        if [ -f "$path" ] || [ -L "$path" ]; then echo "left behind: $path"; exit 1; fi
    done <"$work/$pkg.files"
done
if grep -q librcwclient <<<"$(ldconfig -p)"; then echo "librcwclient is still in the loader's cache"; exit 1; fi
echo "removed: nothing left"

echo "== zip under Wine"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir "$work/zip"
unzip -q "$ZIP" -d "$work/zip"
top=$work/zip/rcwclient-$VERSION-win32
# One server for the run, started with its output sent away: Wine's helper
# processes would otherwise hold the pipes of the commands below open.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot.exe </dev/null >/dev/null 2>&1
# Every DLL a file of the zip imports is in the zip or one of Windows' own.
system=$WINEPREFIX/drive_c/windows/system32
[ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && system=$WINEPREFIX/drive_c/windows/syswow64
find "$top" -iname '*.dll' -o -iname '*.exe' | while read -r pe; do
    i686-w64-mingw32-objdump -p "$pe" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | while read -r dll; do
        if [ -z "$(find "$top" "$system" -maxdepth 3 -iname "$dll")" ]; then
            echo "$(basename "$pe") imports $dll, which neither the zip nor Windows holds"; exit 1
        fi
    done
done
(cd "$top/bin" && wine rcwcli.exe demo </dev/null >"$work/win32-demo.txt")
out=$(tr -d '\r' <"$work/win32-demo.txt")
grep -qx 'demo: 10 steps, 10 succeeded' <<<"$out" || { echo "$out"; exit 1; }
echo "win32: $(tail -n1 <<<"$out")"
wineserver -k 2>/dev/null || true

echo "== desk MSI under Wine"
# The older build is the same files under a lower version: what an upgrade
# replaces is the product, as with any earlier release.
[ -f "$ROOT/build/win64/CMakeCache.txt" ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$JOBS" >/dev/null
cmake --build "$WINDOWS" --target doc >/dev/null
MSI=$WINDOWS/packages/rcwclient-$VERSION-x64.msi OLD_MSI=$work/rcwclient-0.9.0-x64.msi
bash "$ROOT/packaging/msi/make-msi.sh" "$VERSION" "$WINDOWS" "$ROOT/build/win64" "$MSI"
bash "$ROOT/packaging/msi/make-msi.sh" 0.9.0 "$WINDOWS" "$ROOT/build/win64" "$OLD_MSI" >/dev/null
python3 "$ROOT/packaging/msi/msi_wine_test.py" "$OLD_MSI" "$MSI" "$VERSION" "$WINDOWS" "$ROOT/build/win64" \
    "$WINDOWS/bridge/rcwd_wine_client.exe"

echo "== arm64 packages under qemu"
for deb in "${debs[@]:3:3}"; do dpkg-deb -x "$deb" "$work/arm64"; done
out=$(qemu-aarch64 -L "$ARM64/qemu-root" "$work/arm64/usr/bin/rcwcli" demo)
grep -qx 'demo: 10 steps, 10 succeeded' <<<"$out" || { echo "$out"; exit 1; }
echo "arm64: $(tail -n1 <<<"$out")"
echo "packages: ok"
