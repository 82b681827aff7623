#!/usr/bin/env bash
# Times the program as it is released (configured by cmake/release.cmake,
# hardened and stripped) on a memory-backed folder (or FOLDER), in rounds that run each
# command once, in turn:
#   - against the floor of its I/O: read the dump once, and write as many
#     bytes as the two outputs hold, in 1 MiB blocks;
#   - against the least a conversion must do besides, with no check at all
#     (bench/no_checks.cpp);
#   - against the same code built with -DTOLVANE_HARDENING=OFF.
# For each mode it prints every round, the median ratios and their spread,
# and the program's peak resident memory; then the instructions it spends on
# a word, as callgrind counts them (bench/instructions.sh), where valgrind is
# installed.
# The program flushes its outputs to disk before it says "Done.", which
# costs nothing in memory and what the disk takes elsewhere: give a FOLDER on
# a disk's file system to see that.
#   bench/run.sh [ROUNDS [FOLDER]]   (default 7 rounds, in /dev/shm)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
build=build/bench
work=$(mktemp -d "${2:-/dev/shm}/tolvane-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# release VARIANT [CMAKE OPTIONS...]: builds and installs, stripped, as released.
release() {
    local variant=$1
    shift
    cmake -S . -B "$build/$variant" -G Ninja -C cmake/release.cmake "$@" >/dev/null
    cmake --build "$build/$variant" -j2 >/dev/null
    cmake --install "$build/$variant" --prefix "$work/$variant" --strip >/dev/null
}
release hardened -DTOLVANE_HARDENING=ON
release plain -DTOLVANE_HARDENING=OFF
mkdir -p "$build/install"
rm -rf "$build/install/hardened"
cp -r "$work/hardened" "$build/install/hardened"
hardened=$work/hardened/bin/tolvane
plain=$work/plain/bin/tolvane
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"
g++ -O2 -std=c++17 bench/floor.cpp -o "$work/floor"
g++ -O2 -std=c++17 bench/pairs.cpp -o "$work/pairs"
g++ -O2 -std=c++17 bench/no_checks.cpp -o "$work/no_checks"

if command -v hardening-check >/dev/null; then
    # Debian 12's C start files carry no control-flow marking; see README.
    hardening-check --nocfprotection "$hardened" | sed 's/^/hardening-check: /'
else
    echo "hardening-check: not installed (apt-get install devscripts)"
fi

for mode in hex bin; do
    words=$([ "$mode" = hex ] && echo 6000000 || echo 2000000)
    dump="$work/$mode.txt"
    "$work/generate" "$mode" "$words" "$dump"
    # Both builds must write the same files before either is timed.
    "$plain" "$dump" </dev/null >/dev/null
    mv "$dump.mem" "$work/plain.mem"
    mv "$dump.coe" "$work/plain.coe"
    "$hardened" "$dump" </dev/null >/dev/null
    cmp "$dump.mem" "$work/plain.mem"
    cmp "$dump.coe" "$work/plain.coe"
    rm "$work/plain.mem" "$work/plain.coe"
    mem_bytes=$(stat -c %s "$dump.mem")
    coe_bytes=$(stat -c %s "$dump.coe")
    echo "== $mode: $words words, $(stat -c %s "$dump") bytes"
    "$work/pairs" "$rounds" tolvane "$hardened" "$dump" \
        -- floor "$work/floor" "$dump" "$mem_bytes" "$coe_bytes" \
        -- no_checks "$work/no_checks" "$mode" "$dump" \
        -- unhardened "$plain" "$dump"
    peak=$(/usr/bin/time -f %M "$hardened" "$dump" 2>&1 >/dev/null </dev/null | tail -n 1)
    echo "peak memory: $peak KiB"
    echo
done

bench/instructions.sh "$build/install/hardened/bin/tolvane"
