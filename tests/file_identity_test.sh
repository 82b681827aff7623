#!/usr/bin/env bash
# An output that leads back to the dump, or the coefficient file that leads
# to the memory file, is never emptied, whatever road leads there: the run
# ends with status 3 or 4, and the dump and the other output are as they
# were. Through every road an output that is a file of its own is written as
# well. Mounts, devices and other users need root; the test makes its mounts
# in a mount namespace of its own, but for the Windows program.
#   file_identity_test.sh PROGRAM ROAD...
# The roads (all of them when none is named):
#   overlay     an overlay's file, and the lower or upper file beneath it
#   fuse        a view through FUSE (bindfs), freshly mounted and again while
#               it still keeps the sizes it last heard of
#   fuse_stale  a dump saved again just before the run, seen through FUSE
#   race        a link that another process turns between a file of its own
#               and the dump while the program runs, hundreds of times
#   probe       empty files, under a file-size limit that cuts the probe short
#   device      a second device node of the dump's disk
#   loop_fs     a loop device that holds the dump's file system
#   loop_file   a dump that is a loop device, and the file behind it
#   loop_stack  devices stacked under the dump: a loop device over the dump
#               itself, a partition and its disk, a loop device whose image
#               lies in another one's file system; and a device beside them
#   unreadable  an output its user may write but not read, and the probe
#               grown into one
#   rerun       a run over its own outputs on ext4, tmpfs, XFS, overlayfs and
#               bindfs
# The program may be the Windows one, run by Wine (TOLVANE_TEST_WRAPPER).
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
given=$(realpath "$1")
program_command "$given"
shift
roads=("$@")
[ ${#roads[@]} -gt 0 ] || roads=(overlay fuse fuse_stale race probe device loop_fs loop_file loop_stack unreadable rerun)
[ "$(id -u)" = 0 ] || skip "mounts, devices and other users need root"
# Wine's server, which opens the files of the Windows program, sees only
# the mounts of its own namespace: under Wine they are made there, and
# taken away at the end as everywhere.
if [ -z "${TOLVANE_OWN_MOUNTS:-}" ] && [ -z "${TOLVANE_TEST_WRAPPER:-}" ]; then
    unshare --mount true 2>/dev/null || skip "needs a mount namespace, which this machine does not allow"
    status=0
    TOLVANE_OWN_MOUNTS=yes unshare --mount "$0" "$given" "${roads[@]}" || status=$?
    exit "$status"
fi
[ -z "${TOLVANE_OWN_MOUNTS:-}" ] || mount --make-rprivate /
needs() {
    command -v "$1" >/dev/null || skip "the $road road needs $1 ($2)"
}
for road in "${roads[@]}"; do
    case $road in
    overlay) grep -qw overlay /proc/filesystems || skip "needs overlayfs in the kernel" ;;
    fuse | fuse_stale) needs bindfs "apt-get install bindfs" ;;
    race) needs perl "apt-get install perl-base" ;;
    unreadable)
        needs setpriv "apt-get install util-linux"
        needs bindfs "apt-get install bindfs"
        ;;
    probe) needs prlimit "apt-get install util-linux" ;;
    device | loop_fs | loop_file) needs losetup "apt-get install mount" ;;
    loop_stack)
        needs losetup "apt-get install mount"
        needs mkfs.ext2 "apt-get install e2fsprogs"
        ;;
    rerun)
        needs bindfs "apt-get install bindfs"
        needs mkfs.xfs "apt-get install xfsprogs"
        needs mkfs.ext4 "apt-get install e2fsprogs"
        ;;
    *) echo "no road called $road" >&2; exit 2 ;;
    esac
done
[ ! -e /dev/fuse ] && [[ " ${roads[*]} " == *" fuse"* ]] && skip "FUSE views need /dev/fuse, which this machine lacks"

work=$(mktemp -d)
chmod 755 "$work"
mounts=()
devices=()
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    local at
    for ((at = ${#mounts[@]} - 1; at >= 0; at--)); do
        umount "${mounts[$at]}" 2>/dev/null || umount -l "${mounts[$at]}" || true
    done
    for at in "${devices[@]}"; do
        losetup -d "$at" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

words=$'2008000a\n2009fffb\n'
mem_of_words=$'0a 00 08 20 \nfb ff 09 20 \n'
coe_of_words=$'memory_initialization_radix=16;\nmemory_initialization_vector=\n2008000a,\n2009fffb;'

# ends NAME FOLDER DUMP STATUS MESSAGE [LIMIT...]: runs the program in FOLDER
# on DUMP (behind LIMIT, a command such as prlimit), which must end with
# STATUS and MESSAGE (line ends as the program writes them).
ends() {
    local name=$1 folder=$2 dump=$3 want_status=$4 want_said=$5 status=0 said
    shift 5
    said=$(cd "$folder" && "$@" "${program[@]}" "$dump" </dev/null | tr -d '\r') || status=$?
    if [ "$status" = "$want_status" ] && [ "$said" = "$want_said" ]; then
        echo "ok $name: status $status"
    else
        fail "$name: status $status, said: $said"
    fi
}

# holds NAME FILE BYTES: FILE holds exactly BYTES (CR LF read as LF).
holds() {
    if ! tr -d '\r' <"$2" | cmp -s - <(printf %s "$3"); then
        fail "$1: $2 holds $(head -c 80 "$2" | od -c | sed -n 1,3p)"
    fi
}

# refused NAME FOLDER DUMP OUTPUT [LIMIT...]: the output (mem or coe) is
# refused.
refused() {
    local status=3
    [ "$4" = mem ] || status=4
    ends "$1, refused" "$2" "$3" "$status" "Failed to open \"$3.$4\"!" "${@:5}"
}

# written NAME FOLDER DUMP [LIMIT...]: the dump converts.
written() {
    ends "$1, written" "$2" "$3" 0 "Done." "${@:4}"
}

# A folder of its own for a case.
case_folder() {
    mkdir -p "$work/$1"
    echo "$work/$1"
}

# An overlay whose lower folder holds the dump; the dump is run in the
# merged folder, and OUTPUT there is a link to TARGET beneath the overlay.
overlay_case() {
    local name=$1 output=$2 target=$3 top
    top=$(case_folder "$name")
    mkdir -p "$top/lower" "$top/upper" "$top/work" "$top/merged"
    printf %s "$words" >"$top/lower/d.txt"
    printf 'xxxxxxxx\nyyyyyyyy\n' >"$top/lower/own.txt"
    mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$top/merged"
    mounts+=("$top/merged")
    ln -s "$top/$target" "$top/merged/d.txt.$output"
    if [ "$target" = lower/own.txt ]; then
        written "$name" "$top/merged" d.txt
        holds "$name" "$top/lower/own.txt" "$mem_of_words"
    else
        refused "$name" "$top/merged" d.txt "$output"
        [ "$output" = mem ] || holds "$name" "$top/upper/d.txt.mem" ""
    fi
    holds "$name" "$top/lower/d.txt" "$words"
}

# A view of a folder through FUSE, at TOP/view of TOP/real, holding the dump.
fuse_view() {
    mkdir -p "$1/real" "$1/view"
    printf %s "$words" >"$1/real/d.txt"
    bindfs "$1/real" "$1/view"
    mounts+=("$1/view")
}

# The view keeps what it last heard of each file for a second: each case
# runs on a fresh mount, then at once again on the same one.
fuse_case() {
    local name=$1 top
    top=$(case_folder "$name")
    fuse_view "$top"
    case $name in
    fuse_mem_to_the_dump)
        ln -s "$top/real/d.txt" "$top/view/d.txt.mem"
        for round in fresh again; do
            refused "$name, $round" "$top/view" d.txt mem
            holds "$name, $round" "$top/real/d.txt" "$words"
        done
        ;;
    fuse_coe_to_the_mem)
        # The coefficient file leads through the view to the memory file
        # that the run has just emptied beside the dump.
        ln -s ../view/d.txt.mem "$top/real/d.txt.coe"
        for round in fresh again; do
            refused "$name, $round" "$top/real" d.txt coe
            holds "$name, $round" "$top/real/d.txt.mem" ""
            holds "$name, $round" "$top/real/d.txt" "$words"
        done
        ;;
    fuse_coe_to_a_file_of_its_own)
        : >"$top/real/own.coe"
        ln -s ../view/own.coe "$top/real/d.txt.coe"
        for round in fresh again; do
            written "$name, $round" "$top/real" d.txt
            holds "$name, $round" "$top/real/own.coe" "$coe_of_words"
            holds "$name, $round" "$top/real/d.txt.mem" "$mem_of_words"
        done
        ;;
    fuse_rerun)
        for round in first second; do
            written "$name, $round" "$top/view" d.txt
            holds "$name, $round" "$top/real/d.txt.mem" "$mem_of_words"
            holds "$name, $round" "$top/real/d.txt.coe" "$coe_of_words"
        done
        ;;
    esac
}

# The dump is saved again, larger, just after the view last looked at it,
# and converted through the view within the second that the view keeps its
# old size: the memory file leads to the dump itself, or to a file of its
# own, which must then hold the lines of the dump as it is now.
fuse_stale_case() {
    local name=$1 top
    top=$(case_folder "$name")
    fuse_view "$top"
    local again=$words$'01095020\n'
    if [ "$name" = fuse_stale_mem_to_the_dump ]; then
        ln -s ../real/d.txt "$top/real/d.txt.mem"
    else
        printf 'old\n' >"$top/real/own.txt"
        ln -s ../real/own.txt "$top/real/d.txt.mem"
    fi
    # Looked at through the view, as a file manager does, then saved again.
    stat "$top/view/d.txt" >/dev/null
    printf %s "$again" >"$top/real/d.txt"
    if [ "$name" = fuse_stale_mem_to_the_dump ]; then
        refused "$name" "$top/view" d.txt mem
    else
        written "$name" "$top/view" d.txt
        holds "$name" "$top/real/own.txt" "$mem_of_words"$'20 50 09 01 \n'
    fi
    holds "$name" "$top/real/d.txt" "$again"
}

# Another process turns the memory file's link between a file of its own
# and the dump, as fast as it can, while the program runs again and again:
# the dump is never touched, and each run is refused or writes the file of
# its own.
race_case() {
    local top runs=400 run done_runs=0 refused_runs=0 status said
    [ -z "${TOLVANE_TEST_WRAPPER:-}" ] || runs=200
    top=$(case_folder race)
    printf %s "$words" >"$top/d.txt"
    printf 'old\n' >"$top/own.txt"
    ln -s own.txt "$top/d.txt.mem"
    # shellcheck disable=SC2016 # the script is perl's
    perl -e 'chdir shift; while (1) { for my $to ("d.txt", "own.txt") { symlink $to, "turn"; rename "turn", "d.txt.mem" } }' "$top" &
    local turner=$!
    for ((run = 1; run <= runs; run++)); do
        status=0
        said=$(cd "$top" && "${program[@]}" d.txt </dev/null | tr -d '\r') || status=$?
        case "$status $said" in
        "0 Done.") done_runs=$((done_runs + 1)) ;;
        '3 Failed to open "d.txt.mem"!') refused_runs=$((refused_runs + 1)) ;;
        *) fail "race, run $run: status $status, said: $said" ;;
        esac
        if ! cmp -s "$top/d.txt" <(printf %s "$words"); then
            fail "race, run $run: the dump changed"
            break
        fi
    done
    kill "$turner"
    wait "$turner" 2>/dev/null || true
    echo "ok race: $runs runs, $done_runs written, $refused_runs refused, the dump untouched"
    rm -f "$top/d.txt.mem"
    ln -s own.txt "$top/d.txt.mem"
    written "race, a link that stays" "$top" d.txt
    holds "race, a link that stays" "$top/own.txt" "$mem_of_words"
}

# Empty files, each told by the probe, under a file-size limit that lets
# only part of it be written: whatever was written of it is taken away.
probe_case() {
    local top
    top=$(case_folder probe_partly_written)
    : >"$top/e.txt"
    : >"$top/e.txt.coe"
    local limit=(prlimit --fsize=20)
    written probe_partly_written "$top" e.txt "${limit[@]}"
    holds probe_partly_written "$top/e.txt.mem" ""
    holds probe_partly_written "$top/e.txt.coe" ";"
    holds probe_partly_written "$top/e.txt" ""

    # The empty dump seen through FUSE as the coefficient file: the part of
    # the probe that was written shows in the dump, and is taken away.
    top=$(case_folder probe_partly_shown)
    mkdir -p "$top/real" "$top/view"
    : >"$top/real/e.txt"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    ln -s ../view/e.txt "$top/real/e.txt.coe"
    refused probe_partly_shown "$top/real" e.txt coe "${limit[@]}"
    holds probe_partly_shown "$top/real/e.txt" ""
}

# loop_over FILE NAME [LOSETUP OPTIONS...]: a loop device over FILE, named
# in the variable NAME. It runs in this shell, not in one of its own, so
# that the clean-up knows the device.
loop_over() {
    local file=$1 into=$2 made
    shift 2
    made=$(losetup -f --show "$@" "$file" 2>/dev/null) || skip "this machine gives no loop device"
    devices+=("$made")
    printf -v "$into" %s "$made"
}

# The dump a loop device of 512 word lines; OUTPUT a second device node of
# it, refused; or of another disk, written.
device_case() {
    local name=$1 output=$2 top loop other
    top=$(case_folder "$name")
    for _ in $(seq 256); do printf %s "$words"; done >"$top/image"
    cp "$top/image" "$top/original"
    loop_over "$top/image" loop
    ln -s "$loop" "$top/d.txt"
    if [ "$name" = second_node_of_another_disk ]; then
        head -c 8192 /dev/zero >"$top/other"
        loop_over "$top/other" other
        mknod "$top/alias" b "$((0x$(stat -c %t "$other")))" "$((0x$(stat -c %T "$other")))"
        ln -s alias "$top/d.txt.$output"
        written "$name" "$top" d.txt
        [ "$(head -c 13 "$other" | tr -d '\r')" = "0a 00 08 20 " ] || fail "$name: the other disk was not written"
    else
        mknod "$top/alias" b "$((0x$(stat -c %t "$loop")))" "$((0x$(stat -c %T "$loop")))"
        ln -s alias "$top/d.txt.$output"
        refused "$name" "$top" d.txt "$output"
    fi
    cmp -s "$loop" "$top/original" || fail "$name: the dump's disk was written"
}

# The dump on an ext2 file system in a loop device; the memory file a link
# to that device, refused, or to another one, written. The file system
# stays sound and the dump as it was.
loop_fs_case() {
    local top loop other
    top=$(case_folder loop_fs)
    truncate -s 2M "$top/image"
    mkfs.ext2 -q "$top/image"
    loop_over "$top/image" loop
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$loop" "$top/fs/d.txt.mem"
    refused loop_fs_holds_the_dump "$top/fs" d.txt mem
    holds loop_fs_holds_the_dump "$top/fs/d.txt" "$words"
    truncate -s 64K "$top/other"
    loop_over "$top/other" other
    ln -sfn "$other" "$top/fs/d.txt.mem"
    written loop_fs_another_device "$top/fs" d.txt
    [ "$(head -c 13 "$other" | tr -d '\r')" = "0a 00 08 20 " ] || fail "loop_fs_another_device: the device was not written"
    umount "$top/fs"
    unset 'mounts[${#mounts[@]}-1]'
    fsck.ext2 -fn "$loop" >"$work/fsck.log" 2>&1 || { cat "$work/fsck.log"; fail "loop_fs: the dump's file system is not sound"; }
    echo "ok loop_fs: the file system is sound"
}

# The dump a loop device over a file; the memory file leads to that file,
# refused, or to another, written.
loop_file_case() {
    local top loop
    top=$(case_folder loop_file)
    for _ in $(seq 256); do printf %s "$words"; done >"$top/image"
    cp "$top/image" "$top/original"
    loop_over "$top/image" loop
    ln -s "$loop" "$top/d.txt"
    ln -s image "$top/d.txt.mem"
    refused loop_file_behind_the_dump "$top" d.txt mem
    cmp -s "$top/image" "$top/original" || fail "loop_file_behind_the_dump: the file behind the dump was written"
    rm "$top/d.txt.mem"
    : >"$top/own.txt"
    ln -s own.txt "$top/d.txt.mem"
    written loop_file_another_file "$top" d.txt
    [ "$(head -c 13 "$top/own.txt" | tr -d '\r')" = "0a 00 08 20 " ] || fail "loop_file_another_file: not written"
    cmp -s "$top/image" "$top/original" || fail "loop_file_another_file: the file behind the dump was written"
}

# ext2 IMAGE SIZE FOLDER: an ext2 file system of SIZE in IMAGE (a file or a
# device), mounted at FOLDER.
ext2() {
    [ -b "$1" ] || truncate -s "$2" "$1"
    mkfs.ext2 -q -F "$1" >/dev/null
    mkdir -p "$3"
    mount "$1" "$3"
    mounts+=("$3")
}

# sound NAME DEVICE: the ext2 file system on DEVICE, unmounted, is whole.
sound() {
    if fsck.ext2 -fn "$2" >"$work/fsck.log" 2>&1; then
        echo "ok $1: the file system is sound"
    else
        cat "$work/fsck.log"
        fail "$1: the file system is not sound"
    fi
}

# unmount FOLDER: the last mount made, taken away.
unmount() {
    umount "$1"
    unset 'mounts[${#mounts[@]}-1]'
}

# detach DEVICE: a loop device made here, taken away before the end.
detach() {
    local at
    losetup -d "$1"
    for at in "${!devices[@]}"; do
        [ "${devices[$at]}" != "$1" ] || unset 'devices[at]'
    done
}

# kept NAME FILE COPY: FILE, a file or a device, holds what COPY does.
kept() {
    cmp -s "$2" "$3" || fail "$1: $2 was written"
}

# Devices stacked beneath the dump, each refused as its output, and a
# device beside them written.
loop_stack_case() {
    local top loop other disk inner outer
    # A loop device over the dump itself: as either output.
    top=$(case_folder loop_over_the_dump)
    printf %s "$words" >"$top/d.txt"
    loop_over "$top/d.txt" loop
    for output in mem coe; do
        ln -sfn "$loop" "$top/d.txt.$output"
        refused "loop_over_the_dump as .$output" "$top" d.txt "$output"
        holds "loop_over_the_dump as .$output" "$top/d.txt" "$words"
        rm "$top/d.txt.$output"
    done

    # An empty dump, its memory file another disk: written, and nothing
    # written to the disk, as the dump has no words (the probe is only for
    # two files).
    top=$(case_folder empty_dump_and_another_disk)
    : >"$top/e.txt"
    head -c 65536 /dev/urandom >"$top/other"
    cp "$top/other" "$top/original"
    loop_over "$top/other" other
    ln -s "$other" "$top/e.txt.mem"
    written empty_dump_and_another_disk "$top" e.txt
    kept empty_dump_and_another_disk "$other" "$top/original"

    # A disk of one partition, the dump in the partition's file system; the
    # memory file the disk: refused, the partition table and the file
    # system as they were. The partition table is written by hand: one
    # Linux partition from sector 2048 to the end.
    top=$(case_folder partition_and_its_disk)
    truncate -s 8M "$top/disk"
    printf '\x00\x00\x00\x00\x83\x00\x00\x00\x00\x08\x00\x00\x00\x38\x00\x00' \
        | dd of="$top/disk" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$top/disk" bs=1 seek=510 conv=notrunc status=none
    loop_over "$top/disk" disk --partscan
    # A kernel that does not read the table itself is told the partition.
    [ -b "${disk}p1" ] || partx -a "$disk" 2>/dev/null || :
    [ -b "${disk}p1" ] || skip "no partition device of $disk: neither the kernel nor partx read its table"
    ext2 "${disk}p1" - "$top/fs"
    printf %s "$words" >"$top/fs/d.txt"
    head -c 1M "$disk" >"$top/start"
    ln -s "$disk" "$top/fs/d.txt.mem"
    refused partition_and_its_disk "$top/fs" d.txt mem
    holds partition_and_its_disk "$top/fs/d.txt" "$words"
    unmount "$top/fs"
    head -c 1M "$disk" | cmp -s - "$top/start" || fail "partition_and_its_disk: the disk's partition table was written"
    sound partition_and_its_disk "${disk}p1"

    # A loop device whose image lies in the file system of another: the
    # dump in the inner file system, the memory file the outer device,
    # refused; the outer device's image as the memory file, refused; a
    # third device, written.
    top=$(case_folder loop_in_a_loop)
    truncate -s 16M "$top/outer.img"
    loop_over "$top/outer.img" outer
    ext2 "$outer" - "$top/outer"
    loop_over_fs "$top/outer/inner.img" 2M "$top/inner" inner
    printf %s "$words" >"$top/inner/d.txt"
    for output in "$outer" "$top/outer.img"; do
        ln -sfn "$output" "$top/inner/d.txt.mem"
        refused "loop_in_a_loop, the memory file $(basename "$output")" "$top/inner" d.txt mem
        holds "loop_in_a_loop, the memory file $(basename "$output")" "$top/inner/d.txt" "$words"
    done
    truncate -s 64K "$top/third"
    loop_over "$top/third" other
    ln -sfn "$other" "$top/inner/d.txt.mem"
    written loop_in_a_loop_another_device "$top/inner" d.txt
    [ "$(head -c 13 "$other" | tr -d '\r')" = "0a 00 08 20 " ] || fail "loop_in_a_loop_another_device: the device was not written"
    unmount "$top/inner"
    sound loop_in_a_loop "$inner"
    detach "$inner"
    unmount "$top/outer"
    sound "loop_in_a_loop, outside" "$outer"
}

# loop_over_fs IMAGE SIZE FOLDER NAME: an ext2 file system of SIZE in
# IMAGE, through a loop device named in the variable NAME, mounted at
# FOLDER.
loop_over_fs() {
    truncate -s "$2" "$1"
    loop_over "$1" "$4"
    ext2 "${!4}" - "$3"
}

# As a user other than root, an output that its user may write but not
# read, of the dump's size: it cannot be compared, so it is kept; one byte
# longer, it is no copy of the dump, and is written.
unreadable_case() {
    local top
    top=$(case_folder unreadable)
    printf %s "$words" >"$top/d.txt"
    printf 'xxxxxxxx\nyyyyyyyy\n' >"$top/d.txt.mem"
    chmod 200 "$top/d.txt.mem"
    chown -R nobody "$top"
    local as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    refused unreadable_of_the_dumps_size "$top" d.txt mem "${as_nobody[@]}"
    printf 'xxxxxxxx\nyyyyyyyyy\n' >"$top/d.txt.mem"
    written unreadable_one_byte_longer "$top" d.txt "${as_nobody[@]}"
    holds unreadable_one_byte_longer "$top/d.txt.mem" "$mem_of_words"

    # The coefficient file the memory file seen through FUSE, which the
    # user may write but not read: the probe grows the memory file, and
    # growth that cannot be read back is taken for the probe. The memory
    # file was emptied before the coefficient file was refused.
    top=$(case_folder unreadable_probe)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    printf 'x\n' >"$top/real/d.txt.mem"
    chmod 200 "$top/real/d.txt.mem"
    chown -R nobody "$top/real"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    ln -s ../view/d.txt.mem "$top/real/d.txt.coe"
    refused unreadable_probe "$top/real" d.txt coe "${as_nobody[@]}"
    holds unreadable_probe "$top/real/d.txt.mem" ""
    holds unreadable_probe "$top/real/d.txt" "$words"
}

# A second run over the outputs of the first, on each kind of file system.
rerun_case() {
    local kind=$1 top at
    top=$(case_folder "rerun_$kind")
    at=$top/fs
    mkdir -p "$at"
    case $kind in
    ext4 | xfs)
        truncate -s 300M "$top/image"
        "mkfs.$kind" -q "$top/image" >/dev/null 2>&1
        mount -o loop "$top/image" "$at" 2>/dev/null || skip "this machine cannot mount an $kind image"
        mounts+=("$at")
        ;;
    tmpfs)
        mount -t tmpfs none "$at"
        mounts+=("$at")
        ;;
    overlay)
        mkdir -p "$top/lower" "$top/upper" "$top/work"
        printf %s "$words" >"$top/lower/d.txt"
        mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$at"
        mounts+=("$at")
        ;;
    bindfs)
        mkdir -p "$top/real"
        bindfs "$top/real" "$at"
        mounts+=("$at")
        ;;
    esac
    printf %s "$words" >"$at/d.txt"
    for round in first second; do
        written "rerun on $kind, $round" "$at" d.txt
        holds "rerun on $kind, $round" "$at/d.txt.mem" "$mem_of_words"
        holds "rerun on $kind, $round" "$at/d.txt.coe" "$coe_of_words"
    done
}

for road in "${roads[@]}"; do
    case $road in
    overlay)
        overlay_case overlay_mem_to_the_lower_dump mem lower/d.txt
        overlay_case overlay_coe_to_the_lower_dump coe lower/d.txt
        overlay_case overlay_coe_to_the_upper_mem coe upper/d.txt.mem
        overlay_case overlay_mem_to_a_file_of_its_own mem lower/own.txt
        ;;
    fuse)
        fuse_case fuse_mem_to_the_dump
        fuse_case fuse_coe_to_the_mem
        fuse_case fuse_coe_to_a_file_of_its_own
        fuse_case fuse_rerun
        ;;
    fuse_stale)
        fuse_stale_case fuse_stale_mem_to_the_dump
        fuse_stale_case fuse_stale_mem_to_a_file_of_its_own
        ;;
    race) race_case ;;
    probe) probe_case ;;
    device)
        device_case second_node_as_mem mem
        device_case second_node_as_coe coe
        device_case second_node_of_another_disk mem
        ;;
    loop_fs) loop_fs_case ;;
    loop_file) loop_file_case ;;
    loop_stack) loop_stack_case ;;
    unreadable) unreadable_case ;;
    rerun)
        for kind in ext4 tmpfs xfs overlay bindfs; do
            rerun_case "$kind"
        done
        ;;
    esac
done

finish
