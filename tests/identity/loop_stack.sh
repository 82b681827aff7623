# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The loop_stack road: devices stacked under the dump: a loop device over the
# dump itself, a partition and its disk, a loop device whose image lies in
# another one's file system; and a device beside them.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"
needs bindfs "apt-get install bindfs"
needs_fuse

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
    written_to loop_in_a_loop_another_device "$other"
    unmount "$top/inner"
    sound loop_in_a_loop "$inner"
    detach "$inner"
    unmount "$top/outer"
    sound "loop_in_a_loop, outside" "$outer"
}

road_loop_stack() {
    loop_stack_case
}
