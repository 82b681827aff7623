#!/usr/bin/env bash
# Builds Tolvane's Windows installer with wixl (msitools) from
# packaging/windows/tolvane.wxs, out of a folder that holds tolvane.exe,
# tolvane.html, README.md, LICENSE.txt and THIRD-PARTY-NOTICES.txt (the
# Windows zip's files). The same folder, version and time give the same
# installer byte for byte: the product and package codes are made from the
# version and the time, and wixl and msibuild are run at that time, which
# they write into the installer's summary.
#   scripts/windows-installer.sh TREE VERSION OUTPUT.msi
# VERSION is Tolvane's (1.2.3, 1.2.3~git..., 1.2.3+git...); the installer's
# own is its X.Y.Z, so that snapshots of one release share it. The time is
# SOURCE_DATE_EPOCH's.
set -euo pipefail
[ $# = 3 ] || { echo "usage: scripts/windows-installer.sh TREE VERSION OUTPUT.msi" >&2; exit 2; }
tree=$(realpath "$1")
version=$2
output=$3
top=$(cd "$(dirname "$0")/.." && pwd)
: "${SOURCE_DATE_EPOCH:?scripts/windows-installer.sh needs SOURCE_DATE_EPOCH}"
for tool in wixl msibuild faketime; do
    command -v "$tool" >/dev/null || { echo "scripts/windows-installer.sh needs $tool (apt-get install wixl msitools faketime)" >&2; exit 1; }
done
release=$(grep -oE '^[0-9]+\.[0-9]+\.[0-9]+' <<<"$version") \
    || { echo "scripts/windows-installer.sh: no version X.Y.Z in $version" >&2; exit 1; }

# A code of the GUID's form, made from the words given.
guid_of() {
    local hex
    hex=$(printf '%s' "$*" | sha256sum | cut -c1-32)
    printf '%s-%s-5%s-8%s-%s' "${hex:0:8}" "${hex:8:4}" "${hex:13:3}" "${hex:17:3}" "${hex:20:12}" | tr a-f A-F
}
product=$(guid_of tolvane product "$release")
package=$(guid_of tolvane package "$version" "$SOURCE_DATE_EPOCH")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -p "$tree/tolvane.exe" "$tree/tolvane.html" "$tree/README.md" "$tree/LICENSE.txt" \
    "$tree/THIRD-PARTY-NOTICES.txt" "$work/"
cp -p "$top/packaging/windows/tolvane.ico" "$work/"
touch -d "@$SOURCE_DATE_EPOCH" "$work"/*
at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
export TZ=UTC
# wixl takes the files' sources relative to where it runs.
cp "$top/packaging/windows/tolvane.wxs" "$work/"
(
    cd "$work"
    faketime -f "$at" wixl -a x64 -D "Version=$release" -D "ProductCode=$product" -D "Tree=." \
        -o tolvane.msi tolvane.wxs 2>wixl.log || { cat wixl.log >&2; exit 1; }
    faketime -f "$at" msibuild tolvane.msi -s "Tolvane $version" "The Tolvane developers" "x64;1033" "{$package}"
)
cp "$work/tolvane.msi" "$output"
