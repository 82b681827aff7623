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
    . "$1"
    cd "$2"
    shift 2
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
    status=0
    output=$("${program[@]}" first/code.txt </dev/null) || status=$?
    [ "$status" = 0 ] && [ "$output" = "Done." ] || fail "status $status: $output"
    [ "$(cat second/elsewhere)" = "0a 00 08 20 " ] || fail "the memory file was not written"
    echo "inode $(stat -c %i first/code.txt) on two file systems"
    finish
' same-inode "$(dirname "$0")/script_support.sh" "$work" "${program[@]}" || status=$?
[ "$status" != 3 ] || skip "the two file systems did not number their files alike"
[ "$status" = 0 ] || fail "an output on another file system with the dump's inode number was not written"
finish
