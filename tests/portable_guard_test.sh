#!/usr/bin/env bash
# The program built as for a POSIX system other than Linux, whose guard knows
# a file, its file system's device and what readable files hold, but nothing
# of /sys, /proc or loop devices: it converts every real dump as the Linux
# program does, and still refuses an output that is the dump by another name.
#   portable_guard_test.sh PROGRAM DATA_FOLDER
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
program_command "$1"
data=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for dump in "$data"/mars/*.txt; do
    name=$(basename "$dump")
    cp "$dump" "$name"
    said=$("${program[@]}" "$name" </dev/null) || fail "$name: status $?: $said"
    for output in mem coe; do
        cmp -s "$name.$output" "$data/mars/expected/$name.$output" || fail "$name.$output differs from the Linux program's"
    done
    echo "ok $name"
done
ln -s three_words.hex.txt alias.txt
ln -s three_words.hex.txt alias.txt.mem
status=0
said=$("${program[@]}" alias.txt </dev/null) || status=$?
if [ "$status" != 3 ] || [ "$said" != 'Failed to open "alias.txt.mem"!' ]; then
    fail "an output that is the dump: status $status: $said"
fi
cmp -s three_words.hex.txt "$data/mars/three_words.hex.txt" || fail "the dump was written"
echo "ok the dump by another name is kept"
finish
