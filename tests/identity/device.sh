# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The device road: a second device node of the dump's disk.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs losetup "apt-get install mount"

# The dump a loop device of 512 word lines; OUTPUT a second device node of
# it, refused; or of another disk, written.
device_case() {
    local name=$1 output=$2 top loop other
    top=$(case_folder "$name")
    for _ in $(seq 256); do printf %s "$words"; done >"$top/image"
    cp "$top/image" "$top/original"
    loop_over "$top/image" loop
    ln -s "$loop" "$top/d.txt"
    if [ "$name" = second_node_of_another_disk ]; then
        head -c 8192 /dev/zero >"$top/other"
        loop_over "$top/other" other
        mknod "$top/alias" b "$((0x$(stat -c %t "$other")))" "$((0x$(stat -c %T "$other")))"
        ln -s alias "$top/d.txt.$output"
        written "$name" "$top" d.txt
        written_to "$name" "$other"
    else
        mknod "$top/alias" b "$((0x$(stat -c %t "$loop")))" "$((0x$(stat -c %T "$loop")))"
        ln -s alias "$top/d.txt.$output"
        refused "$name" "$top" d.txt "$output"
    fi
    cmp -s "$loop" "$top/original" || fail "$name: the dump's disk was written"
}

road_device() {
    device_case second_node_as_mem mem
    device_case second_node_as_coe coe
    device_case second_node_of_another_disk mem
}
