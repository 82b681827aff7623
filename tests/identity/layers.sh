# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The layers road: files seen through layers (overlays, views through FUSE)
# followed one way to the files beneath, whoever asks: a loop device whose
# image is an overlay's file, an overlay's layers named with blanks, views
# stacked on overlays and overlays on views, pools of two branches; and
# layers that can no longer be followed, refused.
# Sourced by file_identity_test.sh, after identity/support.sh.
grep -qw overlay /proc/filesystems || skip "needs overlayfs in the kernel"
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"
needs debugfs "apt-get install e2fsprogs"
needs bindfs "apt-get install bindfs"
needs mergerfs "apt-get install mergerfs"
needs_fuse

# overlay TOP LOWER...: an overlay at TOP/merged of the folders LOWER...
# (the first uppermost), with TOP/upper above them.
overlay() {
    local top=$1 lowers
    shift
    lowers=$(printf '%s:' "$@")
    mkdir -p "$top/upper" "$top/work" "$top/merged"
    mount -t overlay overlay -o "lowerdir=${lowers%:},upperdir=$top/upper,workdir=$top/work" "$top/merged"
    mounts+=("$top/merged")
}

# A loop device over an overlay's file, the dump in its file system: the
# device tells the overlay's numbers, the bytes lie in the file beneath.
loop_over_overlay_case() {
    local top loop
    # Opened for writing, the file is copied up: the upper file is the image.
    top=$(case_folder loop_over_an_overlay_file)
    mkdir -p "$top/lower"
    truncate -s 2M "$top/lower/img"
    mkfs.ext2 -q -F "$top/lower/img"
    overlay "$top" "$top/lower"
    loop_over "$top/merged/img" loop
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    ln -s "$top/upper/img" "$top/fs/d.txt.mem"
    refused loop_over_an_overlay_file_mem_to_the_upper_image "$top/fs" d.txt mem
    holds loop_over_an_overlay_file_mem_to_the_upper_image "$top/fs/d.txt" "$words"
    : >"$top/own.mem"
    ln -sfn "$top/own.mem" "$top/fs/d.txt.mem"
    written loop_over_an_overlay_file_a_file_of_its_own "$top/fs" d.txt
    holds loop_over_an_overlay_file_a_file_of_its_own "$top/own.mem" "$mem_of_words"
    unmount "$top/fs"
    detach "$loop"
    sound loop_over_an_overlay_file "$top/upper/img"

    # Set up read-only, the file is never copied up: the lower file is the
    # image. Its file system, read-only too, holds the dumps and their
    # links as written beforehand.
    top=$(case_folder loop_over_an_overlay_lower_file)
    mkdir -p "$top/lower"
    truncate -s 2M "$top/lower/img"
    mkfs.ext2 -q -F "$top/lower/img"
    printf %s "$words" >"$top/d.txt"
    : >"$top/own.mem"
    for command in "write $top/d.txt d.txt" "write $top/d.txt e.txt" \
        "symlink d.txt.mem $top/lower/img" "symlink e.txt.mem $top/own.mem" "symlink e.txt.coe $top/own.coe"; do
        debugfs -w -R "$command" "$top/lower/img" >/dev/null 2>&1
    done
    overlay "$top" "$top/lower"
    loop_over "$top/merged/img" loop -r
    mkdir "$top/fs"
    mount -o ro "$loop" "$top/fs"
    mounts+=("$top/fs")
    refused loop_over_an_overlay_lower_file_mem_to_the_image "$top/fs" d.txt mem
    [ -z "$(ls -A "$top/upper")" ] || fail "loop_over_an_overlay_lower_file: the image was copied up"
    written loop_over_an_overlay_lower_file_a_file_of_its_own "$top/fs" e.txt
    holds loop_over_an_overlay_lower_file_a_file_of_its_own "$top/own.mem" "$mem_of_words"
    unmount "$top/fs"
    detach "$loop"
    sound loop_over_an_overlay_lower_file "$top/lower/img"
}

# An overlay of two lower folders named with blanks, each a file system of
# its own, the dump in the second: its device and image are refused, a
# device beside them is written.
overlay_of_named_layers_case() {
    # shellcheck disable=SC2034 # first is named for loop_over_fs, which sets it
    local top first second other
    top=$(case_folder overlay_of_named_layers)
    loop_over_fs "$top/first.img" 2M "$top/first layer" first
    loop_over_fs "$top/second.img" 2M "$top/second layer" second
    printf %s "$words" >"$top/second layer/d.txt"
    overlay "$top" "$top/first layer" "$top/second layer"
    for output in "$second" "$top/second.img"; do
        ln -sfn "$output" "$top/merged/d.txt.mem"
        refused "overlay_of_named_layers, the memory file $(basename "$output")" "$top/merged" d.txt mem
        holds "overlay_of_named_layers, the memory file $(basename "$output")" "$top/second layer/d.txt" "$words"
    done
    truncate -s 64K "$top/third"
    loop_over "$top/third" other
    ln -sfn "$other" "$top/merged/d.txt.mem"
    written overlay_of_named_layers_another_device "$top/merged" d.txt
    written_to overlay_of_named_layers_another_device "$other"
}

# Views that keep what a file holds, stacked on overlays and beneath them:
# the dump is read through the view, then saved again beneath it at the
# same size, so that the view shows the old bytes (and converts them).
stacked_views_case() {
    local top
    # A view through FUSE of an overlay: the memory file, through the view,
    # leads to the overlay's upper file, the dump.
    top=$(case_folder view_of_an_overlay)
    mkdir -p "$top/lower" "$top/view"
    overlay "$top" "$top/lower"
    printf %s "$words" >"$top/merged/d.txt"
    printf 'old\n' >"$top/merged/own.txt"
    bindfs -o kernel_cache "$top/merged" "$top/view"
    mounts+=("$top/view")
    saved_again "$top/view/d.txt" "$top/merged/d.txt"
    ln -s ../upper/d.txt "$top/merged/d.txt.mem"
    refused view_of_an_overlay_mem_to_the_upper_dump "$top/view" d.txt mem
    holds view_of_an_overlay_mem_to_the_upper_dump "$top/upper/d.txt" "$again"
    ln -sfn ../upper/own.txt "$top/merged/d.txt.mem"
    written view_of_an_overlay_a_file_of_its_own "$top/view" d.txt
    holds view_of_an_overlay_a_file_of_its_own "$top/upper/own.txt" "$mem_of_words"

    # An overlay whose lower folder is such a view: the memory file leads
    # to the dump beneath the view.
    top=$(case_folder overlay_of_a_view)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    printf 'old\n' >"$top/real/own.txt"
    bindfs -o kernel_cache "$top/real" "$top/view"
    mounts+=("$top/view")
    saved_again "$top/view/d.txt" "$top/real/d.txt"
    overlay "$top" "$top/view"
    ln -s ../real/d.txt "$top/merged/d.txt.mem"
    refused overlay_of_a_view_mem_to_the_dump_beneath "$top/merged" d.txt mem
    holds overlay_of_a_view_mem_to_the_dump_beneath "$top/real/d.txt" "$again"
    ln -sfn ../real/own.txt "$top/merged/d.txt.mem"
    written overlay_of_a_view_a_file_of_its_own "$top/merged" d.txt
    holds overlay_of_a_view_a_file_of_its_own "$top/real/own.txt" "$mem_of_words"
}

# Views that keep what a file holds and cannot be followed to the files
# they show: every output through them is refused, as nothing tells what
# lies beneath; outputs elsewhere are written.
unfollowed_views_case() {
    local top
    # bindfs -o kernel_cache, its source folder renamed since it was
    # mounted: the mount table still names the old folder.
    top=$(case_folder view_of_a_renamed_folder)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    bindfs -o kernel_cache "$top/real" "$top/view"
    mounts+=("$top/view")
    cat "$top/view/d.txt" >/dev/null
    mv "$top/real" "$top/moved"
    printf %s "$again" >"$top/moved/d.txt"
    ln -s ../view/d.txt "$top/moved/d.txt.mem"
    refused view_of_a_renamed_folder_mem_to_the_view "$top/moved" d.txt mem
    holds view_of_a_renamed_folder_mem_to_the_view "$top/moved/d.txt" "$again"
    rm "$top/moved/d.txt.mem"
    ln -s ../moved/d.txt "$top/moved/d.txt.mem"
    refused view_of_a_renamed_folder_dump_through_the_view "$top/view" d.txt mem
    holds view_of_a_renamed_folder_dump_through_the_view "$top/moved/d.txt" "$again"
    rm "$top/moved/d.txt.mem"
    printf %s "$words" >"$top/e.txt"
    written view_of_a_renamed_folder_a_dump_elsewhere "$top" e.txt
    holds view_of_a_renamed_folder_a_dump_elsewhere "$top/e.txt.mem" "$mem_of_words"

    # mergerfs keeping files in the kernel's cache over two branches, and
    # telling nothing of the files it shows (xattr=nosys).
    top=$(case_folder pool_that_names_nothing)
    mkdir -p "$top/a" "$top/b" "$top/pool"
    printf %s "$words" >"$top/a/d.txt"
    mergerfs -o cache.files=full,xattr=nosys,minfreespace=0 "$top/a:$top/b" "$top/pool"
    mounts+=("$top/pool")
    saved_again "$top/pool/d.txt" "$top/a/d.txt"
    ln -s ../pool/d.txt "$top/a/d.txt.mem"
    refused pool_that_names_nothing_mem_to_the_pool "$top/a" d.txt mem
    holds pool_that_names_nothing_mem_to_the_pool "$top/a/d.txt" "$again"
}

# Pools of two branches through mergerfs, keeping what files hold: the pool
# names the file beneath each of its files, and the folder of each branch.
pools_case() {
    local top loop
    # The dump read through the pool, then saved again in its branch at the
    # same size; the memory file leads to it through the pool.
    top=$(case_folder pool_of_two_branches)
    mkdir -p "$top/a" "$top/b" "$top/pool"
    printf %s "$words" >"$top/b/d.txt"
    printf 'old\n' >"$top/a/own.txt"
    mergerfs -o cache.files=full,minfreespace=0 "$top/a:$top/b" "$top/pool"
    mounts+=("$top/pool")
    cat "$top/pool/own.txt" >/dev/null
    saved_again "$top/pool/d.txt" "$top/b/d.txt"
    ln -s ../pool/d.txt "$top/b/d.txt.mem"
    refused pool_of_two_branches_mem_to_the_pool "$top/b" d.txt mem
    holds pool_of_two_branches_mem_to_the_pool "$top/b/d.txt" "$again"
    ln -sfn ../pool/own.txt "$top/b/d.txt.mem"
    written pool_of_two_branches_a_file_of_its_own "$top/b" d.txt
    holds pool_of_two_branches_a_file_of_its_own "$top/a/own.txt" $'fb ff 09 20 \n0a 00 08 20 \n'

    # A loop device over a file of the pool, the dump in its file system;
    # the file then renamed in its branch, where the name the loop device
    # gives leads nowhere: the memory file the file under its new name.
    top=$(case_folder loop_over_a_pool_file_renamed_beneath)
    mkdir -p "$top/a" "$top/b" "$top/pool"
    truncate -s 2M "$top/b/img"
    mkfs.ext2 -q -F "$top/b/img"
    mergerfs -o cache.files=off,minfreespace=0 "$top/a:$top/b" "$top/pool"
    mounts+=("$top/pool")
    loop_over "$top/pool/img" loop
    mkdir "$top/fs"
    mount "$loop" "$top/fs"
    mounts+=("$top/fs")
    printf %s "$words" >"$top/fs/d.txt"
    mv "$top/b/img" "$top/b/img.old"
    ln -s "$top/b/img.old" "$top/fs/d.txt.mem"
    refused loop_over_a_pool_file_renamed_beneath "$top/fs" d.txt mem
    holds loop_over_a_pool_file_renamed_beneath "$top/fs/d.txt" "$words"
    unmount "$top/fs"
    detach "$loop"
    sound loop_over_a_pool_file_renamed_beneath "$top/b/img.old"
}

road_layers() {
    loop_over_overlay_case
    pools_case
    overlay_of_named_layers_case
    stacked_views_case
    unfollowed_views_case
}
