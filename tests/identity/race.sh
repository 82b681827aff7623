# shellcheck shell=bash
# shellcheck disable=SC2154 # words, program, work and the rest are identity/support.sh's
# The race road: a link that another process turns between a file of its own
# and the dump while the program runs, hundreds of times.
# Sourced by file_identity_test.sh, after identity/support.sh.
needs perl "apt-get install perl-base"

# Another process turns the memory file's link between a file of its own
# and the dump, as fast as it can, while the program runs again and again:
# the dump is never touched, and each run is refused or writes the file of
# its own.
race_case() {
    local top runs=400 run done_runs=0 refused_runs=0 status said
    [ -z "${TOLVANE_TEST_WRAPPER:-}" ] || runs=200
    top=$(case_folder race)
    printf %s "$words" >"$top/d.txt"
    printf 'old\n' >"$top/own.txt"
    ln -s own.txt "$top/d.txt.mem"
    # shellcheck disable=SC2016 # the script is perl's
    perl -e 'chdir shift; while (1) { for my $to ("d.txt", "own.txt") { symlink $to, "turn"; rename "turn", "d.txt.mem" } }' "$top" &
    local turner=$!
    for ((run = 1; run <= runs; run++)); do
        run_in "$top" d.txt
        case "$status $said" in
        "0 Done.") done_runs=$((done_runs + 1)) ;;
        '3 Failed to open "d.txt.mem"!') refused_runs=$((refused_runs + 1)) ;;
        *) fail "race, run $run: status $status, said: $said" ;;
        esac
        if ! cmp -s "$top/d.txt" <(printf %s "$words"); then
            fail "race, run $run: the dump changed"
            break
        fi
    done
    kill "$turner"
    wait "$turner" 2>/dev/null || true
    echo "ok race: $runs runs, $done_runs written, $refused_runs refused, the dump untouched"
    rm -f "$top/d.txt.mem"
    ln -s own.txt "$top/d.txt.mem"
    written "race, a link that stays" "$top" d.txt
    holds "race, a link that stays" "$top/own.txt" "$mem_of_words"
}

road_race() {
    race_case
}
