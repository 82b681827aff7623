# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The loop_identity road: loop devices known by what they hold: two over one
# file, one whose file was renamed away or ends with a blank, one over a view
# of its file, one over another device.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"
needs bindfs "apt-get install bindfs"
needs_fuse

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

road_loop_identity() {
    loop_identity_case
}
