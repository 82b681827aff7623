#!/usr/bin/env bash
# The web page beside the program on the same 54 MB Hexadecimal Text dump
# (6 million words): the program's wall time, then the page's in headless
# Chromium. Needs emscripten, chromium and the browser tests' packages
# (npm ci --prefix tests/web).
#   bench/browser.sh [RUNS]   (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
work=$(mktemp -d /dev/shm/tolvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j2 >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"

dump="$work/hex.txt"
"$work/generate" hex 6000000 "$dump"
echo "dump: $(stat -c %s "$dump") bytes"
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    build/bench/tolvane "$dump" </dev/null >/dev/null
    end=$(date +%s%N)
    echo "program: converted in $(( (end - start) / 1000000 )) ms"
done
node bench/browser.js build/web/tolvane.html "$dump" "$dump.mem" "$dump.coe" "$runs"
