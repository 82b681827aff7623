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
#   fuse_cache  views through FUSE that keep what files hold and how long
#               they are (bindfs -o kernel_cache, mergerfs with its caches)
#   loop_identity
#               loop devices known by what they hold: two over one file, one
#               whose file was renamed away or ends with a blank, one over a
#               view of its file, one over another device
#   beneath     a file system whose device number is no block device:
#               btrfs, an overlay whose layers lie on a device, a view
#               through FUSE of a device's file system
#   write_back  storage that runs out only when its cache is written back
#   signals     a run ended by SIGTERM while the probe stands in an output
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
[ ${#roads[@]} -gt 0 ] || roads=(overlay fuse fuse_stale fuse_cache race probe device loop_fs loop_file loop_stack
    loop_identity beneath write_back signals unreadable rerun)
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
    loop_stack | loop_identity)
        needs losetup "apt-get install mount"
        needs mkfs.ext2 "apt-get install e2fsprogs"
        needs bindfs "apt-get install bindfs"
        ;;
    fuse_cache)
        needs bindfs "apt-get install bindfs"
        needs mergerfs "apt-get install mergerfs"
        ;;
    beneath)
        needs losetup "apt-get install mount"
        needs mkfs.ext2 "apt-get install e2fsprogs"
        needs mkfs.btrfs "apt-get install btrfs-progs"
        needs bindfs "apt-get install bindfs"
        grep -qw btrfs /proc/filesystems || modprobe btrfs 2>/dev/null || skip "the beneath road needs btrfs in the kernel"
        ;;
    write_back)
        needs losetup "apt-get install mount"
        needs mkfs.ext2 "apt-get install e2fsprogs"
        ;;
    signals) needs strace "apt-get install strace" ;;
    rerun)
        needs bindfs "apt-get install bindfs"
        needs mkfs.xfs "apt-get install xfsprogs"
        needs mkfs.ext4 "apt-get install e2fsprogs"
        ;;
    *) echo "no road called $road" >&2; exit 2 ;;
    esac
done
if [ ! -e /dev/fuse ]; then
    for road in "${roads[@]}"; do
        case $road in
        fuse* | unreadable | loop_stack | loop_identity | beneath | rerun) skip "FUSE views need /dev/fuse, which this machine lacks" ;;
        esac
    done
fi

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

# run_in FOLDER DUMP [LIMIT...]: runs the program in FOLDER on DUMP (behind
# LIMIT, a command such as prlimit), and sets `status` and `said` (what it
# wrote, CR LF read as LF). Wine, rarely (once in some 8,000 starts here),
# ends with status 1 before the program has said anything; the program itself
# never ends so, since its status 1 always comes with "Invalid arguments!".
# Under a wrapper such a start is told, with what the wrapper wrote (above
# the note), and made again; twice in one test is all a wrapper that works
# is given.
wrapper_failures=0
run_in() {
    local folder=$1 dump=$2 errors
    shift 2
    errors=$(mktemp)
    while :; do
        status=0
        said=$(cd "$folder" && "$@" "${program[@]}" "$dump" </dev/null 2>"$errors" | tr -d '\r') || status=$?
        cat "$errors" >&2
        if [ -z "${TOLVANE_TEST_WRAPPER:-}" ] || [ "$status" != 1 ] || [ -n "$said" ] || [ "$wrapper_failures" -ge 2 ]; then
            break
        fi
        wrapper_failures=$((wrapper_failures + 1))
        echo "$TOLVANE_TEST_WRAPPER ended with status 1 before the program said anything (what it wrote is above); run again"
    done
    rm -f "$errors"
}

# ends NAME FOLDER DUMP STATUS MESSAGE [LIMIT...]: runs the program in FOLDER
# on DUMP (behind LIMIT, a command such as prlimit), which must end with
# STATUS and MESSAGE (line ends as the program writes them).
ends() {
    local name=$1 folder=$2 dump=$3 want_status=$4 want_said=$5 status said
    shift 5
    run_in "$folder" "$dump" "$@"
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
        run_in "$top" d.txt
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

# Views through FUSE that keep what a file holds, or how long it is, from
# one opening to the next: what they show of a file is no guide to whether
# it is the dump. The dump is read once through the view and then saved
# again in its folder at the same size, so that the view shows the old
# bytes; or the view saw it while it was empty.
fuse_cache_case() {
    local top again=$'2009fffb\n2008000a\n'
    # bindfs -o kernel_cache: the memory file the dump seen through the
    # view, and the dump seen through the view with its memory file the
    # dump itself; a file of its own through the view is written, and a
    # rerun through the view over earlier outputs converts.
    top=$(case_folder fuse_kernel_cache)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    bindfs -o kernel_cache "$top/real" "$top/view"
    mounts+=("$top/view")
    cat "$top/view/d.txt" >/dev/null
    printf %s "$again" >"$top/real/d.txt"
    ln -s ../view/d.txt "$top/real/d.txt.mem"
    refused fuse_kernel_cache_mem_to_the_view "$top/real" d.txt mem
    holds fuse_kernel_cache_mem_to_the_view "$top/real/d.txt" "$again"
    rm "$top/real/d.txt.mem"
    ln -s ../real/d.txt "$top/real/d.txt.mem"
    refused fuse_kernel_cache_dump_through_the_view "$top/view" d.txt mem
    holds fuse_kernel_cache_dump_through_the_view "$top/real/d.txt" "$again"
    rm "$top/real/d.txt.mem"
    printf 'old\n' >"$top/real/own.txt"
    cat "$top/view/own.txt" >/dev/null
    ln -s ../view/own.txt "$top/real/d.txt.mem"
    written fuse_kernel_cache_a_file_of_its_own "$top/real" d.txt
    holds fuse_kernel_cache_a_file_of_its_own "$top/real/own.txt" $'fb ff 09 20 \n0a 00 08 20 \n'
    # The rerun in a view of its own: this one may still show the links
    # just taken away beside the dump, for as long as it keeps names.
    top=$(case_folder fuse_kernel_cache_rerun)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    bindfs -o kernel_cache "$top/real" "$top/view"
    mounts+=("$top/view")
    for round in first second; do
        written "fuse_kernel_cache_rerun, $round" "$top/view" d.txt
        holds "fuse_kernel_cache_rerun, $round" "$top/real/d.txt.mem" "$mem_of_words"
        holds "fuse_kernel_cache_rerun, $round" "$top/real/d.txt.coe" "$coe_of_words"
    done

    # mergerfs with cache.files=full: the same through a pool of one branch.
    top=$(case_folder mergerfs_full_cache)
    mkdir -p "$top/branch" "$top/pool"
    printf %s "$words" >"$top/branch/d.txt"
    printf 'old\n' >"$top/branch/own.txt"
    mergerfs -o cache.files=full "$top/branch" "$top/pool"
    mounts+=("$top/pool")
    cat "$top/pool/d.txt" "$top/pool/own.txt" >/dev/null
    printf %s "$again" >"$top/branch/d.txt"
    ln -s ../pool/d.txt "$top/branch/d.txt.mem"
    refused mergerfs_full_cache_mem_to_the_pool "$top/branch" d.txt mem
    holds mergerfs_full_cache_mem_to_the_pool "$top/branch/d.txt" "$again"
    ln -sfn ../pool/own.txt "$top/branch/d.txt.mem"
    written mergerfs_full_cache_a_file_of_its_own "$top/branch" d.txt
    holds mergerfs_full_cache_a_file_of_its_own "$top/branch/own.txt" $'fb ff 09 20 \n0a 00 08 20 \n'

    # mergerfs keeping what it writes in the kernel's cache: the
    # coefficient file the memory file through the pool, with earlier
    # outputs in place; a coefficient file of its own through the pool.
    top=$(case_folder mergerfs_write_back)
    mkdir -p "$top/branch" "$top/pool"
    printf %s "$words" >"$top/branch/d.txt"
    mergerfs -o cache.files=partial,cache.writeback=true "$top/branch" "$top/pool"
    mounts+=("$top/pool")
    written mergerfs_write_back_earlier_outputs "$top/pool" d.txt
    rm "$top/branch/d.txt.coe"
    ln -s ../pool/d.txt.mem "$top/branch/d.txt.coe"
    refused mergerfs_write_back_coe_to_the_mem "$top/branch" d.txt coe
    holds mergerfs_write_back_coe_to_the_mem "$top/branch/d.txt.mem" ""
    holds mergerfs_write_back_coe_to_the_mem "$top/branch/d.txt" "$words"
    printf 'old\n' >"$top/branch/own.coe"
    ln -sfn ../pool/own.coe "$top/branch/d.txt.coe"
    written mergerfs_write_back_a_coe_of_its_own "$top/branch" d.txt
    holds mergerfs_write_back_a_coe_of_its_own "$top/branch/own.coe" "$coe_of_words"

    # The pool saw the dump while it was empty; it was then written in the
    # branch, and its memory file leads to it through the pool.
    : >"$top/branch/e.txt"
    stat "$top/pool/e.txt" >/dev/null
    printf %s "$words" >"$top/branch/e.txt"
    ln -s ../pool/e.txt "$top/branch/e.txt.mem"
    refused mergerfs_write_back_saw_the_dump_empty "$top/branch" e.txt mem
    holds mergerfs_write_back_saw_the_dump_empty "$top/branch/e.txt" "$words"
}

# written_to NAME DEVICE: the device begins with the memory file's first line.
written_to() {
    [ "$(head -c 13 "$2" | tr -d '\r')" = "0a 00 08 20 " ] || fail "$1: $2 was not written"
}

# Loop devices, known by what they hold rather than by the name /sys gives
# their file.
loop_identity_case() {
    local top loop second other view_loop
    # Two loop devices over one image: the dump in the first one's file
    # system, its memory file the second device.
    top=$(case_folder two_loops_over_one_image)
    truncate -s 4M "$top/image"
    mkfs.ext2 -q -F "$top/image" >/dev/null
    loop_over "$top/image" loop
    loop_over "$top/image" second
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$second" "$top/fs/d.txt.mem"
    refused two_loops_over_one_image "$top/fs" d.txt mem
    holds two_loops_over_one_image "$top/fs/d.txt" "$words"
    truncate -s 64K "$top/other"
    loop_over "$top/other" other
    ln -sfn "$other" "$top/fs/d.txt.mem"
    written two_loops_over_one_image_another_device "$top/fs" d.txt
    written_to two_loops_over_one_image_another_device "$other"
    unmount "$top/fs"
    sound two_loops_over_one_image "$loop"

    # The image renamed away from its first name, a second link to it left:
    # /sys names the first, deleted; the memory file is the second link.
    top=$(case_folder loop_image_renamed_away)
    truncate -s 4M "$top/image"
    mkfs.ext2 -q -F "$top/image" >/dev/null
    ln "$top/image" "$top/second name"
    loop_over "$top/image" loop
    rm "$top/image"
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$top/second name" "$top/fs/d.txt.mem"
    refused loop_image_renamed_away "$top/fs" d.txt mem
    holds loop_image_renamed_away "$top/fs/d.txt" "$words"
    : >"$top/own.txt"
    ln -sfn "$top/own.txt" "$top/fs/d.txt.mem"
    written loop_image_renamed_away_a_file_of_its_own "$top/fs" d.txt
    holds loop_image_renamed_away_a_file_of_its_own "$top/own.txt" "$mem_of_words"
    unmount "$top/fs"
    sound loop_image_renamed_away "$loop"

    # A loop device over a view through FUSE of the image; the memory file
    # the image itself.
    top=$(case_folder loop_over_a_view)
    mkdir -p "$top/real" "$top/view"
    truncate -s 4M "$top/real/image"
    mkfs.ext2 -q -F "$top/real/image" >/dev/null
    : >"$top/real/own.txt"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    loop_over "$top/view/image" view_loop
    mkdir "$top/fs"
    mount "$view_loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$top/real/image" "$top/fs/d.txt.mem"
    refused loop_over_a_view "$top/fs" d.txt mem
    holds loop_over_a_view "$top/fs/d.txt" "$words"
    ln -sfn "$top/real/own.txt" "$top/fs/d.txt.mem"
    written loop_over_a_view_a_file_of_its_own "$top/fs" d.txt
    holds loop_over_a_view_a_file_of_its_own "$top/real/own.txt" "$mem_of_words"
    unmount "$top/fs"
    sound loop_over_a_view "$view_loop"
    detach "$view_loop"

    # The dump a loop device over a file whose name ends with a blank, and
    # a second loop device over that file; the memory file the file, then
    # the second device.
    top=$(case_folder loop_of_a_name_with_a_blank)
    for _ in $(seq 256); do printf %s "$words"; done >"$top/img "
    cp "$top/img " "$top/original"
    loop_over "$top/img " loop
    loop_over "$top/img " second
    ln -s "$loop" "$top/d.txt"
    for output in "img " "$second"; do
        ln -sfn "$output" "$top/d.txt.mem"
        refused "loop_of_a_name_with_a_blank, the memory file $output" "$top" d.txt mem
        kept "loop_of_a_name_with_a_blank, the memory file $output" "$top/img " "$top/original"
    done
    truncate -s 64K "$top/other"
    loop_over "$top/other" other
    ln -sfn "$other" "$top/d.txt.mem"
    written loop_of_a_name_with_a_blank_another_device "$top" d.txt
    written_to loop_of_a_name_with_a_blank_another_device "$other"
    kept loop_of_a_name_with_a_blank_another_device "$top/img " "$top/original"

    # A loop device over another, 64 KiB in, as a partition of an image is
    # reached without a partition table: the memory file the outer device,
    # for a dump in the inner file system and for the inner device itself.
    top=$(case_folder loop_over_a_device)
    truncate -s 8M "$top/image"
    loop_over "$top/image" loop
    loop_over "$loop" second --offset 65536
    mkfs.ext2 -q -F "$second" >/dev/null
    mkdir "$top/fs"
    mount "$second" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$loop" "$top/fs/d.txt.mem"
    refused loop_over_a_device "$top/fs" d.txt mem
    holds loop_over_a_device "$top/fs/d.txt" "$words"
    ln -sfn "$other" "$top/fs/d.txt.mem"
    written loop_over_a_device_another_device "$top/fs" d.txt
    written_to loop_over_a_device_another_device "$other"
    unmount "$top/fs"
    sound loop_over_a_device "$second"
    cat "$second" >"$top/inner"
    ln -s "$second" "$top/d.txt"
    ln -s "$loop" "$top/d.txt.mem"
    refused loop_over_a_device_the_inner_device "$top" d.txt mem
    kept loop_over_a_device_the_inner_device "$second" "$top/inner"
}

# File systems whose device number names no block device, on a device: the
# memory file that device. btrfs numbers its files anew, in every volume;
# an overlay has its own number, whatever lies beneath; so has a view
# through FUSE.
beneath_case() {
    local top loop other
    top=$(case_folder beneath)
    truncate -s 64K "$top/other"
    loop_over "$top/other" other

    truncate -s 128M "$top/btrfs.img"
    mkfs.btrfs -q --mixed "$top/btrfs.img" >/dev/null
    loop_over "$top/btrfs.img" loop
    mkdir "$top/btrfs"
    mount "$loop" "$top/btrfs" || skip "this machine cannot mount btrfs"
    mounts+=("$top/btrfs")
    btrfs subvolume create "$top/btrfs/volume" >/dev/null
    for folder in "$top/btrfs" "$top/btrfs/volume"; do
        printf %s "$words" >"$folder/d.txt"
        ln -sfn "$loop" "$folder/d.txt.mem"
        refused "btrfs, in $(basename "$folder")" "$folder" d.txt mem
        holds "btrfs, in $(basename "$folder")" "$folder/d.txt" "$words"
    done
    ln -sfn "$other" "$top/btrfs/d.txt.mem"
    written btrfs_another_device "$top/btrfs" d.txt
    written_to btrfs_another_device "$other"
    # An image on btrfs, in a loop device of its own: the dump in its file
    # system lies on the btrfs device too.
    local inner
    loop_over_fs "$top/btrfs/inner.img" 2M "$top/inner" inner
    printf %s "$words" >"$top/inner/d.txt"
    ln -s "$loop" "$top/inner/d.txt.mem"
    refused "an image on btrfs" "$top/inner" d.txt mem
    holds "an image on btrfs" "$top/inner/d.txt" "$words"
    unmount "$top/inner"
    detach "$inner"
    unmount "$top/btrfs"

    loop_over_fs "$top/ext2.img" 8M "$top/ext2" loop
    mkdir -p "$top/ext2/lower" "$top/ext2/upper" "$top/ext2/work" "$top/lower" "$top/upper" "$top/work" \
        "$top/on_lower" "$top/on_upper" "$top/view"
    printf %s "$words" >"$top/ext2/lower/d.txt"
    printf %s "$words" >"$top/ext2/d.txt"
    mount -t overlay overlay -o "lowerdir=$top/ext2/lower,upperdir=$top/upper,workdir=$top/work" "$top/on_lower"
    mounts+=("$top/on_lower")
    mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/ext2/upper,workdir=$top/ext2/work" "$top/on_upper"
    mounts+=("$top/on_upper")
    printf %s "$words" >"$top/on_upper/d.txt"
    bindfs "$top/ext2" "$top/view"
    mounts+=("$top/view")
    for folder in on_lower on_upper view; do
        ln -sfn "$loop" "$top/$folder/d.txt.mem"
        refused "the dump in $folder" "$top/$folder" d.txt mem
        holds "the dump in $folder" "$top/$folder/d.txt" "$words"
        ln -sfn "$other" "$top/$folder/d.txt.mem"
        written "the dump in $folder, another device" "$top/$folder" d.txt
        written_to "the dump in $folder, another device" "$other"
        rm "$top/$folder/d.txt.mem" "$top/$folder/d.txt.coe"
    done
    # An image in the overlay whose upper folder lies on the device, renamed
    # away from the name its loop device was made by: only its numbers tell
    # it, and the mount table what lies beneath them.
    local renamed
    truncate -s 2M "$top/on_upper/inner.img"
    mkfs.ext2 -q -F "$top/on_upper/inner.img" >/dev/null
    ln "$top/on_upper/inner.img" "$top/on_upper/second name"
    loop_over "$top/on_upper/inner.img" renamed
    rm "$top/on_upper/inner.img"
    mkdir "$top/renamed"
    mount "$renamed" "$top/renamed"
    mounts+=("$top/renamed")
    printf %s "$words" >"$top/renamed/d.txt"
    ln -s "$loop" "$top/renamed/d.txt.mem"
    refused "an image renamed away in the overlay" "$top/renamed" d.txt mem
    holds "an image renamed away in the overlay" "$top/renamed/d.txt" "$words"
    unmount "$top/renamed"
    detach "$renamed"
    for folder in view on_upper on_lower; do
        unmount "$top/$folder"
    done
    unmount "$top/ext2"
    sound "the file system beneath the overlays and the view" "$loop"
}

# A file system on a sparse image, in a folder of memory with little room
# left: the writes go into its cache, and the room runs out only when the
# cache is written back. The run says so, and neither output keeps lines
# that never reached the disk; with room enough, the same dump converts.
write_back_case() {
    local top loop words_of_the_dump=200000
    top=$(case_folder write_back)
    mkdir "$top/memory"
    mount -t tmpfs -o size=6M none "$top/memory"
    mounts+=("$top/memory")
    truncate -s 64M "$top/memory/image"
    mkfs.ext2 -q -F "$top/memory/image" >/dev/null
    loop_over "$top/memory/image" loop
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    awk -v n="$words_of_the_dump" 'BEGIN { for (i = 0; i < n; i++) printf "%08x\n", i * 2654435761 % 4294967296 }' >"$top/d.txt"
    ln -s "$top/fs/d.txt.mem" "$top/d.txt.mem"
    ln -s "$top/fs/d.txt.coe" "$top/d.txt.coe"
    sync
    # All but a few hundred KiB of the folder filled.
    local free
    free=$(df --output=avail -B1 "$top/memory" | sed -n 2p)
    head -c "$((free - 400 * 1024))" /dev/zero >"$top/memory/filler"
    ends write_back_runs_out "$top" d.txt 7 'Failed to write "d.txt.mem"!'
    sync
    for output in mem coe; do
        [ ! -s "$top/fs/d.txt.$output" ] || fail "write_back_runs_out: the .$output keeps $(stat -c %s "$top/fs/d.txt.$output") bytes"
    done
    rm "$top/memory/filler"
    written write_back_with_room "$top" d.txt
    [ "$(wc -l <"$top/fs/d.txt.mem")" = "$words_of_the_dump" ] || fail "write_back_with_room: the .mem is not whole"
    unmount "$top/fs"
    detach "$loop"
}

# The run ended by SIGTERM just as the probe was written into an empty
# output beside an empty dump: it ends only once the probe is taken away.
signals_case() {
    local top status
    top=$(case_folder signals)
    : >"$top/e.txt"
    : >"$top/e.txt.mem"
    status=0
    (cd "$top" && strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGTERM:when=1 \
        "${program[@]}" e.txt </dev/null >/dev/null) 2>/dev/null || status=$?
    [ "$status" = 143 ] || fail "signals: the run ended with status $status, not by SIGTERM"
    holds "signals, the probe taken away" "$top/e.txt.mem" ""
    holds "signals, the dump" "$top/e.txt" ""
    written signals_without_one "$top" e.txt
    holds signals_without_one "$top/e.txt.coe" ";"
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
    fuse_cache) fuse_cache_case ;;
    loop_identity) loop_identity_case ;;
    beneath) beneath_case ;;
    write_back) write_back_case ;;
    signals) signals_case ;;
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
