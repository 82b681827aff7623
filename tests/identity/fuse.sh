# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The fuse road: a view through FUSE (bindfs), freshly mounted and again while
# it still keeps the sizes it last heard of.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs bindfs "apt-get install bindfs"
needs_fuse

# The view keeps what it last heard of each file for a second: each case
# runs on a fresh mount, then at once again on the same one.
fuse_case() {
    local name=$1 top
    top=$(case_folder "$name")
    fuse_view "$top"
    case $name in
    fuse_mem_to_the_dump)
        ln -s "$top/real/d.txt" "$top/view/d.txt.mem"
        for round in fresh again; do
            refused "$name, $round" "$top/view" d.txt mem
            holds "$name, $round" "$top/real/d.txt" "$words"
        done
        ;;
    fuse_coe_to_the_mem)
        # The coefficient file leads through the view to the memory file
        # that the run has just emptied beside the dump.
        ln -s ../view/d.txt.mem "$top/real/d.txt.coe"
        for round in fresh again; do
            refused "$name, $round" "$top/real" d.txt coe
            holds "$name, $round" "$top/real/d.txt.mem" ""
            holds "$name, $round" "$top/real/d.txt" "$words"
        done
        ;;
    fuse_coe_to_a_file_of_its_own)
        : >"$top/real/own.coe"
        ln -s ../view/own.coe "$top/real/d.txt.coe"
        for round in fresh again; do
            written "$name, $round" "$top/real" d.txt
            holds "$name, $round" "$top/real/own.coe" "$coe_of_words"
            holds "$name, $round" "$top/real/d.txt.mem" "$mem_of_words"
        done
        ;;
    fuse_rerun)
        for round in first second; do
            written "$name, $round" "$top/view" d.txt
            holds "$name, $round" "$top/real/d.txt.mem" "$mem_of_words"
            holds "$name, $round" "$top/real/d.txt.coe" "$coe_of_words"
        done
        ;;
    esac
}

road_fuse() {
    fuse_case fuse_mem_to_the_dump
    fuse_case fuse_coe_to_the_mem
    fuse_case fuse_coe_to_a_file_of_its_own
    fuse_case fuse_rerun
}
