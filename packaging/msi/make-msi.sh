#!/usr/bin/env bash
# make-msi.sh VERSION WIN32_BUILD WIN64_BUILD OUT.msi
# The MSI for Windows desks, with wixl, from the two builds' install trees:
# the windows preset's (32-bit library, DesAlgo, the worker, rcwcli, rcwd,
# the page client) and the win64 preset's (the 64-bit library), the HTML
# manual (target doc of the windows build) and the README.
set -euo pipefail
version=$1 win32=$2 win64=$3
out=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$win32" --prefix "$work/win32" >/dev/null
cmake --install "$win64" --prefix "$work/win64" >/dev/null
root=$work/root
mkdir -p "$root/bin" "$root/bin64" "$root/share/rcwclient" "$root/share/doc/rcwclient"
for f in rcwclient.dll DesAlgo.dll rcwclient-worker32.exe rcwcli.exe rcwd.exe; do
    cp "$work/win32/bin/$f" "$root/bin/"
done
cp "$work/win64/bin64/rcwclient.dll" "$root/bin64/"
cp -r "$work/win32/share/rcwclient/web" "$root/share/rcwclient/"
cp "$here/../../README.md" "$here/../WINDOWS.txt" "$root/"
cp -r "$win32/manual/html" "$root/share/doc/rcwclient/manual"
(cd "$work" && find root -type f | sort | wixl-heat --prefix root/ --directory-ref INSTALLDIR \
    --var var.Root --component-group Files --win64 >"$work/files.wxs")
# wixl finds the files by paths relative to where it runs.
(cd "$work" && wixl -a x64 -D Version="$version" -D Root=root -D Win64=yes -o "$out" "$here/rcwclient.wxs" files.wxs)
echo "$out: $(find "$root" -type f | wc -l) files"
