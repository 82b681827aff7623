# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The probe road: empty files, under a file-size limit that cuts the probe
# short.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs prlimit "apt-get install util-linux"

# Empty files, each told by the probe, under a file-size limit that lets
# only part of it be written: whatever was written of it is taken away.
probe_case() {
    local top
    top=$(case_folder probe_partly_written)
    : >"$top/e.txt"
    : >"$top/e.txt.coe"
    local limit=(prlimit --fsize=20)
    written probe_partly_written "$top" e.txt "${limit[@]}"
    holds probe_partly_written "$top/e.txt.mem" ""
    holds probe_partly_written "$top/e.txt.coe" ";"
    holds probe_partly_written "$top/e.txt" ""

    # The empty dump seen through FUSE as the coefficient file: the part of
    # the probe that was written shows in the dump, and is taken away.
    top=$(case_folder probe_partly_shown)
    mkdir -p "$top/real" "$top/view"
    : >"$top/real/e.txt"
    bindfs "$top/real" "$top/view"
    mounts+=("$top/view")
    ln -s ../view/e.txt "$top/real/e.txt.coe"
    refused probe_partly_shown "$top/real" e.txt coe "${limit[@]}"
    holds probe_partly_shown "$top/real/e.txt" ""
}

road_probe() {
    probe_case
}
