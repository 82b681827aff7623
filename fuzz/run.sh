#!/usr/bin/env bash
# Builds the conversion fuzzer with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it from the corpus for a bounded time.
# Any finding fails the run and leaves its input in build/fuzz/.
#   fuzz/run.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DTOLVANE_HARDENING=OFF -DTOLVANE_FUZZER=ON \
    "-DTOLVANE_SANITIZE=address;undefined" >/dev/null
cmake --build "$out" --target convert_fuzzer -j2 >/dev/null

# New inputs go to a scratch corpus; the one in the repository stays small.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$out/convert_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$out/" -print_final_stats=1 "$work" fuzz/corpus
