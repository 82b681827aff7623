#!/usr/bin/env bash
# The web page beside the program on the same 54 MB Hexadecimal Text dump
# (6 million words), and on a dump of 1 KB, in every browser engine on this
# machine: see bench/browser.js. Needs emscripten, the browsers and the browser tests'
# packages (scripts/browser-modules.sh).
#   bench/browser.sh [ROUNDS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
work=$(mktemp -d /dev/shm/tolvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/bench/hardened -G Ninja -C cmake/release.cmake >/dev/null
cmake --build build/bench/hardened -j2 >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"

dump="$work/hex.txt"
"$work/generate" hex 6000000 "$dump"
small="$work/small.txt"
"$work/generate" hex 113 "$small"
build/bench/hardened/tolvane "$dump" </dev/null >/dev/null
echo "dump: $(stat -c %s "$dump") bytes"
node bench/browser.js build/web/tolvane.html "$dump" "$small" build/bench/hardened/tolvane "$rounds"
