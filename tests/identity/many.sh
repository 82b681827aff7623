# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The many road: pools of 16, 32 and 64 file systems through mergerfs, and
# overlays of hundreds of layers, whose lines in the mount table run to
# many KiB, and an overlay whose layers are named relative to where it was
# mounted: converted through, and refused where they lead to the dump.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs mergerfs "apt-get install mergerfs"
needs losetup "apt-get install mount"
needs mkfs.ext2 "apt-get install e2fsprogs"
needs_fuse
grep -qw overlay /proc/filesystems || skip "needs overlayfs in the kernel"
[ -n "${TOLVANE_OVERLAY_OF_LAYERS:-}" ] || skip "the many road needs the overlay_of_layers helper (TOLVANE_OVERLAY_OF_LAYERS)"

# Pools of N file systems of memory, the dump in the 16th: converted
# through the pool, and refused where the memory file is the dump in its
# branch.
pools_case() {
    local top n at branches
    top=$(case_folder many_pools)
    for at in $(seq 64); do
        mkdir "$top/m$at"
        mount -t tmpfs -o size=1M none "$top/m$at"
        mounts+=("$top/m$at")
    done
    printf %s "$words" >"$top/m16/d.txt"
    for n in 16 32 64; do
        branches=$top/m1
        for at in $(seq 2 "$n"); do branches+=:$top/m$at; done
        mkdir "$top/pool$n"
        mergerfs -o cache.files=off,minfreespace=0 "$branches" "$top/pool$n"
        mounts+=("$top/pool$n")
        written "a pool of $n" "$top/pool$n" d.txt
        holds "a pool of $n" "$top/pool$n/d.txt.mem" "$mem_of_words"
        holds "a pool of $n" "$top/pool$n/d.txt.coe" "$coe_of_words"
        rm "$top/pool$n/d.txt.mem" "$top/pool$n/d.txt.coe"
        ln -s "$top/m16/d.txt" "$top/pool$n/d.txt.mem"
        refused "a pool of $n, the memory file the dump in its branch" "$top/pool$n" d.txt mem
        holds "a pool of $n, the memory file the dump in its branch" "$top/m16/d.txt" "$words"
        rm "$top/pool$n/d.txt.mem"
    done
}

# An overlay of 200 lower folders, 64 of them file systems of their own and
# one the dump's, an ext2 file system on a loop device; each folder's name
# ends in 100 blanks, which the mount table writes as four characters each
# (a line of over 90 KiB). The dump seen through the overlay converts when
# its memory file is another device, and is refused when it is its own
# file system's.
layers_case() {
    local top at layers=() loop other blanks
    top=$(case_folder many_layers)
    blanks=$(printf ' %.0s' $(seq 100))
    for at in $(seq 200); do
        mkdir "$top/layer$at$blanks"
        layers+=("$top/layer$at$blanks")
    done
    for at in $(seq 64); do
        mount -t tmpfs -o size=64K none "${layers[$at]}"
        mounts+=("${layers[$at]}")
    done
    loop_over_fs "$top/ext2.img" 2M "${layers[150]}" loop
    printf %s "$words" >"${layers[150]}/d.txt"
    truncate -s 64K "$top/other"
    loop_over "$top/other" other
    mkdir "$top/upper" "$top/work" "$top/merged"
    status=0
    "$TOLVANE_OVERLAY_OF_LAYERS" "$top/merged" "$top/upper" "$top/work" "${layers[@]}" || status=$?
    [ "$status" != 2 ] || skip "this kernel does not take an overlay's layers one at a time (lowerdir+, Linux 6.8)"
    [ "$status" = 0 ] || fail "many_layers: the overlay could not be mounted"
    mounts+=("$top/merged")
    ln -s "$loop" "$top/merged/d.txt.mem"
    refused "an overlay of 200 layers, the memory file the dump's device" "$top/merged" d.txt mem
    holds "an overlay of 200 layers, the memory file the dump's device" "${layers[150]}/d.txt" "$words"
    ln -sfn "$other" "$top/merged/d.txt.mem"
    written "an overlay of 200 layers, another device" "$top/merged" d.txt
    written_to "an overlay of 200 layers, another device" "$other"
    unmount "$top/merged"
    unmount "${layers[150]}"
    sound "an overlay of 200 layers" "$loop"
}

# An overlay whose lower folder, the dump's ext2 file system, is named
# relative to the folder it was mounted from, as the mount table then
# names it: that name leads nowhere from the folder of the run, and the
# memory file the dump's device is refused all the same.
relative_case() {
    local top loop
    top=$(case_folder relative_layers)
    loop_over_fs "$top/ext2.img" 2M "$top/lower" loop
    printf %s "$words" >"$top/lower/d.txt"
    mkdir "$top/upper" "$top/work" "$top/merged"
    (cd "$top" && mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged)
    mounts+=("$top/merged")
    ln -s "$loop" "$top/merged/d.txt.mem"
    refused "an overlay of relative layers, the memory file the dump's device" "$top/merged" d.txt mem
    unmount "$top/merged"
    unmount "$top/lower"
    sound "an overlay of relative layers" "$loop"
}

road_many() {
    pools_case
    layers_case
    relative_case
}
