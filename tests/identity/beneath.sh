# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The beneath road: a file system whose device number is no block device:
# btrfs, an overlay whose layers lie on a device, a view through FUSE of a
# device's file system.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"
needs mkfs.btrfs "apt-get install btrfs-progs"
needs bindfs "apt-get install bindfs"
grep -qw btrfs /proc/filesystems || modprobe btrfs 2>/dev/null || skip "the beneath road needs btrfs in the kernel"
needs_fuse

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

road_beneath() {
    beneath_case
}
