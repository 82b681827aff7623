# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The held road: storage the kernel holds for what is mounted on it, which
# no output may write, whoever's dump it is: the second device of a btrfs
# volume and its image (for a user who may not open the devices too), the
# external journal of an ext4 file system and the external log of an xfs
# one, and their images; a mounted block device that is no loop device
# (zram); and a dump that is a loop device whose file system holds the
# memory file.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"
needs mkfs.btrfs "apt-get install btrfs-progs"
needs mkfs.ext4 "apt-get install e2fsprogs"
needs setpriv "apt-get install util-linux"
needs mkfs.xfs "apt-get install xfsprogs"
grep -qw btrfs /proc/filesystems || modprobe btrfs 2>/dev/null || skip "the held road needs btrfs in the kernel"

# held_refused NAME FOLDER OUTPUT...: with the memory file of FOLDER/d.txt a
# link to each OUTPUT, the run is refused and the dump kept.
held_refused() {
    local name=$1 folder=$2 output
    shift 2
    for output in "$@"; do
        ln -sfn "$output" "$folder/d.txt.mem"
        refused "$name, the memory file $(basename "$output")" "$folder" d.txt mem
        holds "$name, the memory file $(basename "$output")" "$folder/d.txt" "$words"
    done
    rm "$folder/d.txt.mem"
}

# btrfs over two loop devices, its data and metadata on both: the mount
# table names only the first; the second and its image are refused, for the
# dump in the volume and for a dump elsewhere, and the volume stays sound.
btrfs_case() {
    local top first second other
    top=$(case_folder held_btrfs)
    truncate -s 128M "$top/first.img" "$top/second.img"
    loop_over "$top/first.img" first
    loop_over "$top/second.img" second
    mkfs.btrfs -q -d raid1 -m raid1 "$first" "$second" >/dev/null
    mkdir "$top/fs" "$top/elsewhere"
    mount "$first" "$top/fs" || skip "this machine cannot mount btrfs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    printf %s "$words" >"$top/elsewhere/d.txt"
    held_refused "btrfs of two devices" "$top/fs" "$second" "$top/second.img"
    held_refused "btrfs of two devices, a dump elsewhere" "$top/elsewhere" "$second" "$top/second.img"
    # A user who may not open the devices but owns their images, as where
    # udisks set them up: the volume names its second device itself.
    mkdir "$top/theirs"
    chmod 777 "$top/theirs"
    printf %s "$words" >"$top/theirs/d.txt"
    chown nobody "$top/second.img"
    ln -s "$top/second.img" "$top/theirs/d.txt.mem"
    refused "btrfs of two devices, another user" "$top/theirs" d.txt mem setpriv --reuid=nobody --regid=nogroup --clear-groups
    holds "btrfs of two devices, another user" "$top/theirs/d.txt" "$words"
    truncate -s 64K "$top/other"
    loop_over "$top/other" other
    ln -s "$other" "$top/fs/d.txt.mem"
    written "btrfs of two devices, another device" "$top/fs" d.txt
    written_to "btrfs of two devices, another device" "$other"
    # Where /proc cannot be read, the volume names its devices itself: the
    # second and its image are refused, another device written. Run where
    # the program runs by itself: a build with sanitizers, or an emulator,
    # reads /proc for its own start.
    if [ ${#program[@]} = 1 ] && ! grep -qa __asan_init "${program[0]}"; then
        # shellcheck disable=SC2016 # expanded by the shell the command starts
        local no_proc=(unshare --mount sh -c 'mount -t tmpfs none /proc && exec "$0" "$@"')
        for output in "$second" "$top/second.img"; do
            ln -sfn "$output" "$top/fs/d.txt.mem"
            refused "btrfs of two devices without /proc, the memory file $(basename "$output")" "$top/fs" d.txt mem "${no_proc[@]}"
        done
        ln -sfn "$other" "$top/fs/d.txt.mem"
        written "btrfs of two devices without /proc, another device" "$top/fs" d.txt "${no_proc[@]}"
    else
        echo "the runs without /proc are left to the program built by itself: this one is run by ${program[*]}"
    fi
    unmount "$top/fs"
    sound_by "btrfs of two devices" btrfs check "$first"
}

# ext4 with its journal on a device of its own: the journal and its image
# refused; the file system stays sound.
journal_case() {
    local top journal disk
    top=$(case_folder held_journal)
    truncate -s 8M "$top/journal.img"
    truncate -s 32M "$top/disk.img"
    loop_over "$top/journal.img" journal
    loop_over "$top/disk.img" disk
    mke2fs -q -O journal_dev -b 4096 "$journal" >/dev/null
    mkfs.ext4 -q -b 4096 -J "device=$journal" "$disk" >/dev/null
    mkdir "$top/fs"
    mount "$disk" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    held_refused "ext4 with an external journal" "$top/fs" "$journal" "$top/journal.img"
    unmount "$top/fs"
    sound_by "ext4 with an external journal" e2fsck -fn -j "$journal" "$disk"
}

# A block device that is no loop device: a zram device this test adds, with
# a file system mounted from it; the dump elsewhere, its memory file the
# device. Nothing beneath the device is a file.
zram_case() {
    local top zram
    if [ ! -w /sys/class/zram-control/hot_add ]; then
        leave_out "the held road's zram case needs zram (/sys/class/zram-control)"
        return
    fi
    top=$(case_folder held_zram)
    zram=$(cat /sys/class/zram-control/hot_add)
    zram_devices+=("$zram")
    echo 16M >"/sys/block/zram$zram/disksize"
    mkfs.ext2 -q "/dev/zram$zram" >/dev/null
    mkdir "$top/fs" "$top/elsewhere"
    mount "/dev/zram$zram" "$top/fs"
    mounts+=("$top/fs")
    printf 'kept\n' >"$top/fs/kept.txt"
    printf %s "$words" >"$top/elsewhere/d.txt"
    held_refused "a mounted zram device" "$top/elsewhere" "/dev/zram$zram"
    printf %s "$words" >"$top/fs/d.txt"
    held_refused "the dump on a zram device" "$top/fs" "/dev/zram$zram"
    holds "a mounted zram device" "$top/fs/kept.txt" $'kept\n'
    unmount "$top/fs"
    sound "a mounted zram device" "/dev/zram$zram"
}

# The dump a loop device whose file system is mounted; the memory file a
# file in that file system: writing it writes the dump.
dump_holds_the_output_case() {
    local top loop
    top=$(case_folder held_dump_holds_the_output)
    loop_over_fs "$top/image" 4M "$top/fs" loop
    ln -s "$loop" "$top/d.txt"
    : >"$top/fs/own.txt"
    cp "$top/image" "$top/original"
    ln -s "$top/fs/own.txt" "$top/d.txt.mem"
    refused "a dump whose file system holds the memory file" "$top" d.txt mem
    holds "a dump whose file system holds the memory file" "$top/fs/own.txt" ""
    unmount "$top/fs"
    sound "a dump whose file system holds the memory file" "$loop"
}

# xfs with its log on a device of its own: the log and its image refused;
# the file system stays sound.
log_case() {
    local top log disk
    top=$(case_folder held_log)
    truncate -s 64M "$top/log.img"
    truncate -s 320M "$top/disk.img"
    loop_over "$top/log.img" log
    loop_over "$top/disk.img" disk
    mkfs.xfs -q -f -l "logdev=$log" "$disk" >/dev/null
    mkdir "$top/fs"
    mount -o "logdev=$log" "$disk" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    held_refused "xfs with an external log" "$top/fs" "$log" "$top/log.img"
    unmount "$top/fs"
    sound_by "xfs with an external log" xfs_repair -n -l "$log" "$disk"
}

road_held() {
    btrfs_case
    journal_case
    log_case
    zram_case
    dump_holds_the_output_case
}
