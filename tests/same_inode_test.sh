#!/usr/bin/env bash
# Two files on different file systems may have the same inode number and are
# still two files: an output that leads to such a file is written, not taken
# for the dump. Two fresh tmpfs mounts number their files alike; they are made
# in a mount namespace of this test's own, which needs no privileges where
# user namespaces are allowed.
#   same_inode_test.sh PROGRAM
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
program_command "$1"
flags=(--mount)
unshare --mount true 2>/dev/null || flags+=(--user --map-root-user)
unshare "${flags[@]}" true 2>/dev/null || skip "needs a mount namespace, which this machine does not allow"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The script below is the namespace's own; its variables are its own.
# shellcheck disable=SC2016
unshare "${flags[@]}" bash -euo pipefail -c '
    cd "$1"
    shift
    program=("$@")
    mkdir first second
    mount -t tmpfs none first
    mount -t tmpfs none second
    printf "2008000a\n" >first/code.txt
    : >second/elsewhere
    # Said as a skip by the test outside.
    [ "$(stat -c %i first/code.txt)" = "$(stat -c %i second/elsewhere)" ] || exit 3
    [ "$(stat -c %d first/code.txt)" != "$(stat -c %d second/elsewhere)" ]
    ln -s ../second/elsewhere first/code.txt.mem
    output=$("${program[@]}" first/code.txt </dev/null) || { echo "FAILED: status $?: $output"; exit 1; }
    [ "$output" = "Done." ] || { echo "FAILED: $output"; exit 1; }
    [ "$(cat second/elsewhere)" = "0a 00 08 20 " ] || { echo "FAILED: the memory file was not written"; exit 1; }
    echo "inode $(stat -c %i first/code.txt) on two file systems: the output was written"
' same-inode "$work" "${program[@]}" || status=$?
[ "$status" != 3 ] || skip "the two file systems did not number their files alike"
exit "$status"
