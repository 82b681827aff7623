# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The signals road: a run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while
# the probe stands in an output, and while it converts a large dump on
# tmpfs, where a signal cuts a write short.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs strace "apt-get install strace"

# The status of a run ended by each signal.
declare -A ended_by=([INT]=130 [HUP]=129 [QUIT]=131 [TERM]=143)

# The run ended by each signal just as the probe was written into an empty
# output beside an empty dump: it ends only once the probe is taken away.
signals_case() {
    local top status signal
    top=$(case_folder signals)
    : >"$top/e.txt"
    for signal in INT TERM HUP QUIT; do
        : >"$top/e.txt.mem"
        status=0
        (cd "$top" && ulimit -c 0 && strace -f -o /dev/null -e trace=pwrite64 \
            -e "inject=pwrite64:signal=SIG$signal:when=1" "${program[@]}" e.txt </dev/null >/dev/null) 2>/dev/null \
            || status=$?
        [ "$status" = "${ended_by[$signal]}" ] || fail "signals: the run ended with status $status, not by SIG$signal"
        holds "signals, SIG$signal, the probe taken away" "$top/e.txt.mem" ""
        holds "signals, SIG$signal, the dump" "$top/e.txt" ""
    done
    written signals_without_one "$top" e.txt
    holds signals_without_one "$top/e.txt.coe" ";"
}

# whole_outputs NAME FOLDER: the outputs in FOLDER are the first whole lines
# of the memory file and the first whole values of the coefficient file
# beside them as full.mem and full.coe.
whole_outputs() {
    local name=$1 folder=$2 mem_size coe_size next
    mem_size=$(stat -c %s "$folder/d.txt.mem")
    coe_size=$(stat -c %s "$folder/d.txt.coe")
    if [ $((mem_size % 13)) != 0 ] || ! cmp -s "$folder/d.txt.mem" <(head -c "$mem_size" "$folder/full.mem"); then
        fail "$name: the .mem ends within a line, at $mem_size bytes"
    fi
    next=$(head -c "$((coe_size + 1))" "$folder/full.coe" | tail -c 1)
    if [ "$coe_size" != 0 ] && [ "$next" != , ] && [ "$next" != ";" ]; then
        fail "$name: the .coe ends within a value, at $coe_size bytes"
    elif ! cmp -s "$folder/d.txt.coe" <(head -c "$coe_size" "$folder/full.coe"); then
        fail "$name: the .coe is not the start of the whole one"
    fi
}

# A conversion of 1,500,000 words on tmpfs ended by each signal, ten times,
# each time as soon as the memory file has grown and after a pause of up to
# 8 ms: however far the run came, each output holds whole lines and values
# only, and the run ends as the signal ends it (or says "Done.", had it
# finished first).
cut_by_signals_case() {
    local top run signal status runs_cut=0 runs_done=0 runner
    top=$(case_folder cut_by_signals)
    mount -t tmpfs -o size=256M none "$top"
    mounts+=("$top")
    awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "%08x\n", i * 2654435761 % 4294967296 }' >"$top/d.txt"
    written "cut_by_signals, whole" "$top" d.txt
    mv "$top/d.txt.mem" "$top/full.mem"
    mv "$top/d.txt.coe" "$top/full.coe"
    for signal in INT TERM HUP QUIT; do
        for run in $(seq 10); do
            rm -f "$top/d.txt.mem" "$top/d.txt.coe"
            # With job control, a run in the background keeps Ctrl+C as a
            # run in the foreground has it.
            (cd "$top" && set -m && ulimit -c 0 && exec "${program[@]}" d.txt </dev/null >/dev/null) &
            runner=$!
            until [ -s "$top/d.txt.mem" ] || ! kill -0 "$runner" 2>/dev/null; do :; done
            sleep "0.00$((run % 3 * 4))"
            kill "-$signal" "$runner" 2>/dev/null || :
            status=0
            wait "$runner" 2>/dev/null || status=$?
            case $status in
            "${ended_by[$signal]}") runs_cut=$((runs_cut + 1)) ;;
            0) runs_done=$((runs_done + 1)) ;;
            *) fail "cut_by_signals, SIG$signal, run $run: status $status" ;;
            esac
            whole_outputs "cut_by_signals, SIG$signal, run $run" "$top"
        done
    done
    echo "ok cut_by_signals: $runs_cut runs ended by a signal, $runs_done finished first, every output whole"
}

road_signals() {
    signals_case
    cut_by_signals_case
}
