# shellcheck shell=bash
# shellcheck disable=SC2154 # program is script_support.sh's
# What the roads of file_identity_test.sh share: checks of what a road
# needs, the scratch folder with the mounts and loop devices made in it
# (taken away at the end, whatever happens), running the program, and the
# checks of what it said and what the files hold. Sourced by the test.

# needs COMMAND PACKAGE: the road being read (`road`) needs COMMAND.
needs() {
    command -v "$1" >/dev/null || skip "the $road road needs $1 ($2)"
}

# needs_fuse: the road mounts views through FUSE.
needs_fuse() {
    [ -e /dev/fuse ] || skip "FUSE views need /dev/fuse, which this machine lacks"
}

# start_work: the scratch folder, and the clean-up of what is made in it.
start_work() {
    work=$(mktemp -d)
    chmod 755 "$work"
    mounts=()
    devices=()
    zram_devices=()
    trap cleanup EXIT
}

# shellcheck disable=SC2317 # run by the trap
cleanup() {
    local at
    for ((at = ${#mounts[@]} - 1; at >= 0; at--)); do
        umount "${mounts[$at]}" 2>/dev/null || umount -l "${mounts[$at]}" || true
    done
    for at in "${devices[@]}"; do
        losetup -d "$at" || true
    done
    for at in "${zram_devices[@]}"; do
        echo "$at" >/sys/class/zram-control/hot_remove || true
    done
    rm -rf "$work"
}

# The dump most roads convert, and its two outputs, for the roads to use.
words=$'2008000a\n2009fffb\n'
# shellcheck disable=SC2034
mem_of_words=$'0a 00 08 20 \nfb ff 09 20 \n'
# shellcheck disable=SC2034
coe_of_words=$'memory_initialization_radix=16;\nmemory_initialization_vector=\n2008000a,\n2009fffb;'
# The dump saved again at the same size, its words swapped: what a view
# that keeps what it last read of a file does not show.
again=$'2009fffb\n2008000a\n'

# saved_again SEEN FILE: FILE is read through a view as SEEN, then saved
# again beneath the view as `again`, so that the view shows the old bytes.
saved_again() {
    cat "$1" >/dev/null
    printf %s "$again" >"$2"
}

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

# kept NAME FILE COPY: FILE, a file or a device, holds what COPY does.
kept() {
    cmp -s "$2" "$3" || fail "$1: $2 was written"
}

# written_to NAME FILE: FILE, a file or a device, begins with the memory
# file's first line.
written_to() {
    [ "$(head -c 13 "$2" | tr -d '\r\0')" = "0a 00 08 20 " ] || fail "$1: $2 was not written"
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

# ext2 IMAGE SIZE FOLDER: an ext2 file system of SIZE in IMAGE (a file or a
# device), mounted at FOLDER.
ext2() {
    [ -b "$1" ] || truncate -s "$2" "$1"
    mkfs.ext2 -q -F "$1" >/dev/null
    mkdir -p "$3"
    mount "$1" "$3"
    mounts+=("$3")
}

# loop_over_fs IMAGE SIZE FOLDER NAME: an ext2 file system of SIZE in
# IMAGE, through a loop device named in the variable NAME, mounted at
# FOLDER.
loop_over_fs() {
    truncate -s "$2" "$1"
    loop_over "$1" "$4"
    ext2 "${!4}" - "$3"
}

# sound_by NAME CHECK...: CHECK, a read-only check of an unmounted file
# system, finds it whole.
sound_by() {
    local name=$1
    shift
    if "$@" >"$work/check.log" 2>&1; then
        echo "ok $name: the file system is sound"
    else
        cat "$work/check.log"
        fail "$name: the file system is not sound"
    fi
}

# sound NAME DEVICE: the ext2 file system on DEVICE, unmounted, is whole.
sound() {
    sound_by "$1" fsck.ext2 -fn "$2"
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

# A view of a folder through FUSE, at TOP/view of TOP/real, holding the dump.
fuse_view() {
    mkdir -p "$1/real" "$1/view"
    printf %s "$words" >"$1/real/d.txt"
    bindfs "$1/real" "$1/view"
    mounts+=("$1/view")
}
