#!/usr/bin/env bash
# The web page in every browser engine on this machine. Needs emscripten,
# the browsers and the browser tests' packages (scripts/browser-modules.sh).
#   bench/browser.sh [ROUNDS]
#       the page beside the program on the same 54 MB Hexadecimal Text dump
#       (6 million words), and on a dump of 1 KB: see bench/browser.js
#       (default 5 rounds)
#   bench/browser.sh --writes [ROUNDS [MEGABYTES]]
#       how long each engine takes to write the outputs of a large
#       Hexadecimal Text dump once the page has started their downloads,
#       against how long the page asks before it is closed: see
#       bench/page_writes.js (default 3 rounds of 500 MB, whose outputs are
#       722 MB; the dump is made in /dev/shm)
set -euo pipefail
cd "$(dirname "$0")/.."
writes=
if [ "${1:-}" = --writes ]; then
    writes=yes
    shift
fi
work=$(mktemp -d /dev/shm/tolvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/bench/hardened -G Ninja -C cmake/release.cmake >/dev/null
cmake --build build/bench/hardened -j2 >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"
dump="$work/hex.txt"

if [ -n "$writes" ]; then
    rounds=${1:-3}
    megabytes=${2:-500}
    "$work/generate" hex $((megabytes * 1000000 / 9)) "$dump"
    # The program's outputs, whose sizes the downloads must reach.
    build/bench/hardened/tolvane "$dump" </dev/null >/dev/null
    node bench/page_writes.js build/web/tolvane.html "$dump" "$rounds"
    exit
fi

rounds=${1:-5}
"$work/generate" hex 6000000 "$dump"
small="$work/small.txt"
"$work/generate" hex 113 "$small"
build/bench/hardened/tolvane "$dump" </dev/null >/dev/null
echo "dump: $(stat -c %s "$dump") bytes"
node bench/browser.js build/web/tolvane.html "$dump" "$small" build/bench/hardened/tolvane "$rounds"
