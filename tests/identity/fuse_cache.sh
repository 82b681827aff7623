# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The fuse_cache road: views through FUSE that keep what files hold and how
# long they are (bindfs -o kernel_cache, mergerfs with its caches).
# Sourced by file_identity_test.sh, after identity/support.sh.
needs bindfs "apt-get install bindfs"
needs mergerfs "apt-get install mergerfs"
needs_fuse

# Views through FUSE that keep what a file holds, or how long it is, from
# one opening to the next: what they show of a file is no guide to whether
# it is the dump. The dump is read once through the view and then saved
# again in its folder at the same size, so that the view shows the old
# bytes; or the view saw it while it was empty.
fuse_cache_case() {
    local top
    # bindfs -o kernel_cache: the memory file the dump seen through the
    # view, and the dump seen through the view with its memory file the
    # dump itself; a file of its own through the view is written, and a
    # rerun through the view over earlier outputs converts.
    top=$(case_folder fuse_kernel_cache)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    bindfs -o kernel_cache "$top/real" "$top/view"
    mounts+=("$top/view")
    saved_again "$top/view/d.txt" "$top/real/d.txt"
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
    cat "$top/pool/own.txt" >/dev/null
    saved_again "$top/pool/d.txt" "$top/branch/d.txt"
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

road_fuse_cache() {
    fuse_cache_case
}
