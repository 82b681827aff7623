# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The overlay road: an overlay's file, and the lower or upper file beneath it.
# Sourced by file_identity_test.sh, after identity/support.sh.
grep -qw overlay /proc/filesystems || skip "needs overlayfs in the kernel"

# An overlay whose lower folder holds the dump; the dump is run in the
# merged folder, and OUTPUT there is a link to TARGET beneath the overlay.
overlay_case() {
    local name=$1 output=$2 target=$3 top
    top=$(case_folder "$name")
    mkdir -p "$top/lower" "$top/upper" "$top/work" "$top/merged"
    printf %s "$words" >"$top/lower/d.txt"
    printf 'xxxxxxxx\nyyyyyyyy\n' >"$top/lower/own.txt"
    mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$top/merged"
    mounts+=("$top/merged")
    ln -s "$top/$target" "$top/merged/d.txt.$output"
    if [ "$target" = lower/own.txt ]; then
        written "$name" "$top/merged" d.txt
        holds "$name" "$top/lower/own.txt" "$mem_of_words"
    else
        refused "$name" "$top/merged" d.txt "$output"
        [ "$output" = mem ] || holds "$name" "$top/upper/d.txt.mem" ""
    fi
    holds "$name" "$top/lower/d.txt" "$words"
}

road_overlay() {
    overlay_case overlay_mem_to_the_lower_dump mem lower/d.txt
    overlay_case overlay_coe_to_the_lower_dump coe lower/d.txt
    overlay_case overlay_coe_to_the_upper_mem coe upper/d.txt.mem
    overlay_case overlay_mem_to_a_file_of_its_own mem lower/own.txt
}
