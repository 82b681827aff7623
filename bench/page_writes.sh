#!/usr/bin/env bash
# How long each browser engine on this machine takes to write the outputs of
# a large dump once the page has started their downloads, against how long
# the page asks before it is closed: see bench/page_writes.js. The dump is
# of Hexadecimal Text, 500 MB by default (its outputs 722 MB). Needs
# emscripten, the browsers and the browser tests' packages
# (scripts/browser-modules.sh), and room in /dev/shm for the dump.
#   bench/page_writes.sh [ROUNDS [MEGABYTES]]   (default 3 rounds of 500 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
megabytes=${2:-500}
work=$(mktemp -d /dev/shm/tolvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build/bench/hardened -G Ninja -C cmake/release.cmake >/dev/null
cmake --build build/bench/hardened -j2 >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
g++ -O2 -std=c++17 bench/generate.cpp -o "$work/generate"

dump="$work/hex.txt"
"$work/generate" hex $((megabytes * 1000000 / 9)) "$dump"
# The program's outputs, whose sizes the downloads must reach.
build/bench/hardened/tolvane "$dump" </dev/null >/dev/null
node bench/page_writes.js build/web/tolvane.html "$dump" "$rounds"
