#!/usr/bin/env bash
# Two builds of the packages from clones of the last commit in different
# folders give the same files byte for byte.
#   reproducible_packages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
if ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "skipped: the sources are not a git checkout, and the packages are built from a clone"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

builds=("$work/first/tolvane" "$work/second/elsewhere/tolvane-copy")
for clone in "${builds[@]}"; do
    git clone -q "$source_dir" "$clone"
    "$clone/scripts/package.sh" >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
done

first=${builds[0]}/build/packages
second=${builds[1]}/build/packages
expected=(tolvane_*_amd64.deb tolvane-*-Linux-x86_64.tar.gz)
command -v x86_64-w64-mingw32-g++-posix >/dev/null && expected+=(tolvane-*-Windows-x86_64.zip)
for pattern in "${expected[@]}"; do
    compgen -G "$first/$pattern" >/dev/null || { echo "FAILED: no package $pattern"; exit 1; }
done
diff <(cd "$first" && ls) <(cd "$second" && ls)
for package in "$first"/*; do
    cmp "$package" "$second/$(basename "$package")"
    echo "identical: $(basename "$package")"
done
