# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The signals road: a run ended by SIGTERM while the probe stands in an
# output.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs strace "apt-get install strace"

# The run ended by SIGTERM just as the probe was written into an empty
# output beside an empty dump: it ends only once the probe is taken away.
signals_case() {
    local top status
    top=$(case_folder signals)
    : >"$top/e.txt"
    : >"$top/e.txt.mem"
    status=0
    (cd "$top" && strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGTERM:when=1 \
        "${program[@]}" e.txt </dev/null >/dev/null) 2>/dev/null || status=$?
    [ "$status" = 143 ] || fail "signals: the run ended with status $status, not by SIGTERM"
    holds "signals, the probe taken away" "$top/e.txt.mem" ""
    holds "signals, the dump" "$top/e.txt" ""
    written signals_without_one "$top" e.txt
    holds signals_without_one "$top/e.txt.coe" ";"
}

road_signals() {
    signals_case
}
