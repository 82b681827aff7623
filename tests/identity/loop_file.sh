# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The loop_file road: a dump that is a loop device, and the file behind it.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"

# The dump a loop device over a file; the memory file leads to that file,
# refused, or to another, written.
loop_file_case() {
    local top loop
    top=$(case_folder loop_file)
    for _ in $(seq 256); do printf %s "$words"; done >"$top/image"
    cp "$top/image" "$top/original"
    loop_over "$top/image" loop
    ln -s "$loop" "$top/d.txt"
    ln -s image "$top/d.txt.mem"
    refused loop_file_behind_the_dump "$top" d.txt mem
    cmp -s "$top/image" "$top/original" || fail "loop_file_behind_the_dump: the file behind the dump was written"
    rm "$top/d.txt.mem"
    : >"$top/own.txt"
    ln -s own.txt "$top/d.txt.mem"
    written loop_file_another_file "$top" d.txt
    written_to loop_file_another_file "$top/own.txt"
    cmp -s "$top/image" "$top/original" || fail "loop_file_another_file: the file behind the dump was written"
}

road_loop_file() {
    loop_file_case
}
