#!/usr/bin/env bash
# The instructions the program spends on a word, as valgrind's callgrind
# counts them: the count for a dump of 200,000 words less that for a dump of
# one, over 199,999, for each mode. Unlike time, neither a busy machine nor
# another one of the same CPU moves it.
#   bench/instructions.sh [PROGRAM]   (default: the program as released,
#                                      built by bench/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/bench/install/hardened/bin/tolvane}")
command -v valgrind >/dev/null || { echo "instructions per word: valgrind is not installed (apt-get install valgrind)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"

# Instructions of one run of the program on a dump.
counted() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$program" "$1" </dev/null >/dev/null 2>&1
    sed -n 's/^summary: //p' "$work/out"
}

words=200000
for mode in hex bin; do
    "$work/generate" "$mode" 1 "$work/one.txt"
    "$work/generate" "$mode" "$words" "$work/many.txt"
    one=$(counted "$work/one.txt")
    many=$(counted "$work/many.txt")
    echo "$mode: $(awk -v a="$many" -v b="$one" -v n="$words" 'BEGIN { printf "%.1f", (a - b) / (n - 1) }') instructions per word"
done
