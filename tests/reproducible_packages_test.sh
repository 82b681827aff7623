#!/usr/bin/env bash
# Two builds of the packages of the last commit give the same files byte for
# byte, though one is a clone on disk built by this user (package_test.sh
# build made it, in the folder BUILT), and the other a clone on a memory file
# system, in a folder whose path has blanks and letters beyond ASCII, built
# (where this test runs as root) by the user nobody.
#   reproducible_packages_test.sh SOURCE_DIR BUILT
set -euo pipefail
source_dir=$1
built=$2
. "$(dirname "$0")/script_support.sh"
need_packaging "$source_dir"
memory=/dev/shm
[ -d "$memory" ] && [ -w "$memory" ] || memory=$(dirname "$(mktemp -u)")
work=$(mktemp -d)
elsewhere=$(mktemp -d "$memory/tolvane-test.XXXXXX")
trap 'rm -rf "$work" "$elsewhere"' EXIT

first=$built/tolvane
second="$elsewhere/My Projects ü/tolvane Übung"
built_packages "$source_dir" "$built"
clone_for_packages "$source_dir" "$second"
builder=(env)
who=$(id -un)
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
    chown -R nobody "$elsewhere"
    chmod 755 "$elsewhere"
    builder=(runuser -u nobody -- env HOME="$elsewhere")
    who=nobody
fi
if ! "${builder[@]}" "$second/scripts/package.sh" >"$work/second.log" 2>&1; then
    cat "$work/second.log"
    fail "scripts/package.sh in $second"
    finish
fi
echo "built as $(id -un) in $first, and as $who in $second"

diff <(cd "$first/build/packages" && ls) <(cd "$second/build/packages" && ls) || fail "not the same packages"
for package in "$first"/build/packages/*; do
    if cmp "$package" "$second/build/packages/$(basename "$package")"; then
        echo "identical: $(basename "$package")"
    else
        fail "$(basename "$package") differs"
    fi
done
finish
