# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The unreadable road: an output its user may write but not read, and the
# probe grown into one.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs setpriv "apt-get install util-linux"
needs bindfs "apt-get install bindfs"
needs_fuse

# As a user other than root, an output that its user may write but not
# read, of the dump's size: it cannot be compared, so it is kept; one byte
# longer, it is no copy of the dump, and is written.
unreadable_case() {
    local top
    top=$(case_folder unreadable)
    printf %s "$words" >"$top/d.txt"
    printf 'xxxxxxxx\nyyyyyyyy\n' >"$top/d.txt.mem"
    chmod 200 "$top/d.txt.mem"
    chown -R nobody "$top"
    local as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    refused unreadable_of_the_dumps_size "$top" d.txt mem "${as_nobody[@]}"
    printf 'xxxxxxxx\nyyyyyyyyy\n' >"$top/d.txt.mem"
    written unreadable_one_byte_longer "$top" d.txt "${as_nobody[@]}"
    holds unreadable_one_byte_longer "$top/d.txt.mem" "$mem_of_words"

    # The coefficient file the memory file seen through FUSE, which the
    # user may write but not read: the probe grows the memory file, and
    # growth that cannot be read back is taken for the probe. The memory
    # file was emptied before the coefficient file was refused.
    top=$(case_folder unreadable_probe)
    mkdir -p "$top/real" "$top/view"
    printf %s "$words" >"$top/real/d.txt"
    printf 'x\n' >"$top/real/d.txt.mem"
    chmod 200 "$top/real/d.txt.mem"
    chown -R nobody "$top/real"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    ln -s ../view/d.txt.mem "$top/real/d.txt.coe"
    refused unreadable_probe "$top/real" d.txt coe "${as_nobody[@]}"
    holds unreadable_probe "$top/real/d.txt.mem" ""
    holds unreadable_probe "$top/real/d.txt" "$words"
}

road_unreadable() {
    unreadable_case
}
