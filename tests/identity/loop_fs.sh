# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The loop_fs road: a loop device that holds the dump's file system.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"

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

road_loop_fs() {
    loop_fs_case
}
