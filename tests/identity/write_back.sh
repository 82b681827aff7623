# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The write_back road: storage that runs out only when its cache is written
# back.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"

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

road_write_back() {
    write_back_case
}
