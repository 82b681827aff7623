# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The fuse_stale road: a dump saved again just before the run, seen through
# FUSE.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs bindfs "apt-get install bindfs"
needs_fuse

# The dump is saved again, larger, just after the view last looked at it,
# and converted through the view within the second that the view keeps its
# old size: the memory file leads to the dump itself, or to a file of its
# own, which must then hold the lines of the dump as it is now.
fuse_stale_case() {
    local name=$1 top
    top=$(case_folder "$name")
    fuse_view "$top"
    local again=$words$'01095020\n'
    if [ "$name" = fuse_stale_mem_to_the_dump ]; then
        ln -s ../real/d.txt "$top/real/d.txt.mem"
    else
        printf 'old\n' >"$top/real/own.txt"
        ln -s ../real/own.txt "$top/real/d.txt.mem"
    fi
    # Looked at through the view, as a file manager does, then saved again.
    stat "$top/view/d.txt" >/dev/null
    printf %s "$again" >"$top/real/d.txt"
    if [ "$name" = fuse_stale_mem_to_the_dump ]; then
        refused "$name" "$top/view" d.txt mem
    else
        written "$name" "$top/view" d.txt
        holds "$name" "$top/real/own.txt" "$mem_of_words"$'20 50 09 01 \n'
    fi
    holds "$name" "$top/real/d.txt" "$again"
}

road_fuse_stale() {
    fuse_stale_case fuse_stale_mem_to_the_dump
    fuse_stale_case fuse_stale_mem_to_a_file_of_its_own
}
