#!/usr/bin/env bash
# A dump that is a block device (a disk, a memory card) is a file to keep:
# an output whose name leads to the same device is never opened, so the
# device is left as it was. Loop devices over an image stand in for the disk;
# making them needs root.
#   block_device_test.sh PROGRAM
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
program_command "$1"
[ "$(id -u)" = 0 ] || skip "loop devices need root"
command -v losetup >/dev/null || skip "needs losetup (apt-get install mount)"
work=$(mktemp -d)
device=
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    [ -z "$device" ] || losetup -d "$device"
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
for _ in $(seq 512); do printf '2008000a\n'; done >image
truncate -s 8192 image
cp image original
device=$(losetup -f --show image 2>/dev/null) || skip "this machine gives no loop device"

for output in mem coe; do
    rm -f code.txt code.txt.mem code.txt.coe
    ln -s "$device" code.txt
    ln -s "$device" "code.txt.$output"
    status=0
    said=$("${program[@]}" code.txt </dev/null) || status=$?
    want_status=$([ "$output" = mem ] && echo 3 || echo 4)
    [ "$status" = "$want_status" ] || fail ".$output leads to the dump's device: status $status: $said"
    [ "$said" = "Failed to open \"code.txt.$output\"!" ] || fail ".$output leads to the dump's device: $said"
    cmp -s "$device" original || fail ".$output leads to the dump's device: the device was written"
    echo "the .$output leads to the dump's block device: status $status"
done
finish
