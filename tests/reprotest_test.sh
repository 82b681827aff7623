#!/usr/bin/env bash
# Debian's reprotest builds the packages of the last commit twice, varying
# all it can between the builds but the user and the host's names (which the
# reproducible build test varies on its own): the environment, the build's
# path, the kernel's name, address layout, processors, the time, the order
# in which the file system lists a folder (disorderfs), home, locale, PATH,
# time zone and umask. The packages must not differ.
#   reprotest_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/script_support.sh"
command -v reprotest >/dev/null || skip "needs reprotest (apt-get install reprotest)"
command -v disorderfs >/dev/null || skip "needs disorderfs (apt-get install disorderfs)"
[ -e /dev/fuse ] || skip "disorderfs needs FUSE, which this machine lacks"
need_packaging "$source_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone_for_packages "$source_dir" "$work/tolvane"
cd "$work/tolvane"
if reprotest --variations=+all,-user_group,-domain_host --store-dir="$work/store" \
    --build-command scripts/package.sh . 'build/packages/*' >"$work/reprotest.log" 2>&1; then
    grep -A20 'Reproduction successful' "$work/reprotest.log"
else
    cat "$work/reprotest.log"
    fail "reprotest found the builds differ"
fi
finish
