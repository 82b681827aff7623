# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The rerun road: a run over its own outputs on ext4, tmpfs, XFS, overlayfs
# and bindfs.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs bindfs "apt-get install bindfs"
needs mkfs.xfs "apt-get install xfsprogs"
needs mkfs.ext4 "apt-get install e2fsprogs"
needs_fuse

# A second run over the outputs of the first, on each kind of file system.
rerun_case() {
    local kind=$1 top at
    top=$(case_folder "rerun_$kind")
    at=$top/fs
    mkdir -p "$at"
    case $kind in
    ext4 | xfs)
        truncate -s 300M "$top/image"
        "mkfs.$kind" -q "$top/image" >/dev/null 2>&1
        mount -o loop "$top/image" "$at" 2>/dev/null || skip "this machine cannot mount an $kind image"
        mounts+=("$at")
        ;;
    tmpfs)
        mount -t tmpfs none "$at"
        mounts+=("$at")
        ;;
    overlay)
        mkdir -p "$top/lower" "$top/upper" "$top/work"
        printf %s "$words" >"$top/lower/d.txt"
        mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$at"
        mounts+=("$at")
        ;;
    bindfs)
        mkdir -p "$top/real"
        bindfs "$top/real" "$at"
        mounts+=("$at")
        ;;
    esac
    printf %s "$words" >"$at/d.txt"
    for round in first second; do
        written "rerun on $kind, $round" "$at" d.txt
        holds "rerun on $kind, $round" "$at/d.txt.mem" "$mem_of_words"
        holds "rerun on $kind, $round" "$at/d.txt.coe" "$coe_of_words"
    done
}

road_rerun() {
    for kind in ext4 tmpfs xfs overlay bindfs; do
        rerun_case "$kind"
    done
}
