#!/usr/bin/env bash
# An output whose name leads back to the dump, or the coefficient file's name
# to the memory file, is never opened, whatever road leads there: the run
# ends with status 3 or 4, and the dump and the other output are as they
# were. The roads are those where one file shows under two device or inode
# numbers: an overlay (its own file, and the lower or upper one beneath),
# a view through FUSE (bindfs), and a second device node of the dump's disk.
# An output that is a file of its own is still written through each of them.
# Mounts and device nodes need root; they are made in a mount namespace of
# this test's own, but for the Windows program.
#   file_identity_test.sh PROGRAM [ROAD...]
# ROAD is overlay, fuse or device (all three by default). The program may be
# the Windows one, run by Wine (TOLVANE_TEST_WRAPPER).
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
given=$(realpath "$1")
program_command "$given"
shift
roads=("$@")
[ ${#roads[@]} -gt 0 ] || roads=(overlay fuse device)
[ "$(id -u)" = 0 ] || skip "mounts and device nodes need root"
# Wine's server, which opens the files of the Windows program, sees only
# the mounts of its own namespace: under Wine they are made there, and
# taken away at the end as everywhere.
if [ -z "${TOLVANE_OWN_MOUNTS:-}" ] && [ -z "${TOLVANE_TEST_WRAPPER:-}" ]; then
    unshare --mount true 2>/dev/null || skip "needs a mount namespace, which this machine does not allow"
    status=0
    TOLVANE_OWN_MOUNTS=yes unshare --mount "$0" "$given" "${roads[@]}" || status=$?
    exit "$status"
fi
for road in "${roads[@]}"; do
    case $road in
    overlay) grep -qw overlay /proc/filesystems || skip "needs overlayfs in the kernel" ;;
    fuse) command -v bindfs >/dev/null || skip "needs bindfs (apt-get install bindfs)" ;;
    device) command -v losetup >/dev/null || skip "needs losetup (apt-get install mount)" ;;
    *) echo "no road called $road" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d)
mounts=()
devices=()
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    local mount device
    for mount in "${mounts[@]}"; do
        umount "$mount" 2>/dev/null || umount -l "$mount" || true
    done
    for device in "${devices[@]}"; do
        losetup -d "$device" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
words=$'2008000a\n2009fffb\n'
# What the outputs of those words hold, without the line end at the end.
expected_mem=$'0a 00 08 20 \nfb ff 09 20 '
expected_coe=$'memory_initialization_radix=16;\nmemory_initialization_vector=\n2008000a,\n2009fffb;'

# run NAME FOLDER DUMP STATUS MESSAGE: runs the program in FOLDER on DUMP and
# checks its status and message (line ends as the program writes them).
run() {
    local name=$1 folder=$2 dump=$3 want_status=$4 want_said=$5 status=0 said
    said=$(cd "$folder" && "${program[@]}" "$dump" </dev/null | tr -d '\r') || status=$?
    if [ "$status" != "$want_status" ] || [ "$said" != "$want_said" ]; then
        echo "FAILED $name: status $status, said: $said"
        failures=$((failures + 1))
        return 1
    fi
}

# unchanged NAME FILE BYTES: FILE still holds BYTES.
unchanged() {
    if ! cmp -s "$2" <(printf %s "$3"); then
        echo "FAILED $1: $2 changed"
        failures=$((failures + 1))
        return 1
    fi
}

# An overlay whose lower folder holds the dump; the dump is run in the
# merged folder, and OUTPUT there is a link to TARGET (below the overlay).
overlay() {
    local name=$1 output=$2 target=$3 status=$4
    local top=$work/$name
    mkdir -p "$top/lower" "$top/upper" "$top/work" "$top/merged"
    printf %s "$words" >"$top/lower/d.txt"
    mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$top/merged"
    mounts+=("$top/merged")
    ln -s "$top/$target" "$top/merged/d.txt.$output"
    run "$name" "$top/merged" d.txt "$status" "Failed to open \"d.txt.$output\"!" \
        && unchanged "$name" "$top/lower/d.txt" "$words" \
        && if [ "$output" = coe ]; then unchanged "$name" "$top/upper/d.txt.mem" ""; fi \
        && echo "ok $name: refused with status $status"
}

# A view of a folder through FUSE; the dump is run in the view, and OUTPUT
# there is a link to TARGET in the real folder: the dump, or a file of its
# own of the dump's size, which is written.
fuse() {
    local name=$1 output=$2 target=$3 status=$4
    local top=$work/$name
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    printf 'xxxxxxxx\nyyyyyyyy\n' >"$top/real/own.txt"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    ln -s "$top/real/$target" "$top/view/d.txt.$output"
    if [ "$status" = 0 ]; then
        local expected=$expected_mem
        [ "$output" = mem ] || expected=$expected_coe
        run "$name" "$top/view" d.txt 0 "Done." \
            && { [ "$(tr -d '\r' <"$top/real/own.txt")" = "$expected" ] \
                || { echo "FAILED $name: the output is not written"; false; }; } \
            && unchanged "$name" "$top/real/d.txt" "$words" \
            && echo "ok $name: written"
    else
        run "$name" "$top/view" d.txt "$status" "Failed to open \"d.txt.$output\"!" \
            && unchanged "$name" "$top/real/d.txt" "$words" \
            && echo "ok $name: refused with status $status"
    fi
}

# The dump a loop device of 512 word lines; OUTPUT a second device node of it.
device() {
    local name=$1 output=$2 status=$3
    local top=$work/$name
    mkdir -p "$top"
    for _ in $(seq 256); do printf %s "$words"; done >"$top/image"
    cp "$top/image" "$top/original"
    local loop
    loop=$(losetup -f --show "$top/image" 2>/dev/null) || skip "this machine gives no loop device"
    devices+=("$loop")
    mknod "$top/alias" b "$((0x$(stat -c %t "$loop")))" "$((0x$(stat -c %T "$loop")))"
    ln -s "$loop" "$top/d.txt"
    ln -s alias "$top/d.txt.$output"
    run "$name" "$top" d.txt "$status" "Failed to open \"d.txt.$output\"!" \
        && { cmp -s "$loop" "$top/original" || { echo "FAILED $name: the device was written"; false; }; } \
        && echo "ok $name: refused with status $status"
}

for road in "${roads[@]}"; do
    case $road in
    overlay)
        overlay overlay_mem_to_the_lower_dump mem lower/d.txt 3 || true
        overlay overlay_coe_to_the_lower_dump coe lower/d.txt 4 || true
        overlay overlay_coe_to_the_upper_mem coe upper/d.txt.mem 4 || true
        ;;
    fuse)
        fuse fuse_mem_to_the_dump mem d.txt 3 || true
        fuse fuse_coe_to_the_dump coe d.txt 4 || true
        fuse fuse_mem_to_a_file_of_its_own mem own.txt 0 || true
        fuse fuse_coe_to_a_file_of_its_own coe own.txt 0 || true
        ;;
    device)
        device second_node_as_mem mem 3 || true
        device second_node_as_coe coe 4 || true
        ;;
    esac
done

[ "$failures" -eq 0 ]
