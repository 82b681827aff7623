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
    written_to loop_fs_another_device "$other"
    unmount "$top/fs"
    sound loop_fs "$loop"
}

road_loop_fs() {
    loop_fs_case
}
