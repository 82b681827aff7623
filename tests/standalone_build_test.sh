#!/usr/bin/env bash
# A user without GoogleTest runs the README's first command and gets the
# program: a copy of the sources is configured with GoogleTest hidden, built,
# and converts the bundled example.
#   standalone_build_test.sh SOURCE_DIR DATA_DIR
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
source_dir=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./examples/*.mem' \
    --exclude='./examples/*.coe' -cf - . | tar -C "$work" -xf -
cd "$work"

# step LOG COMMAND...: a step the rest needs; its log is shown if it fails.
step() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        fail "$*"
        finish
    fi
}

hide_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTOLVANE_GTEST_SOURCE_DIR="$work/no-googletest")
step configure.log cmake --preset release "${hide_gtest[@]}"
step build.log cmake --build --preset release

output=$(build/release/tolvane examples/fib.text.hex.txt </dev/null)
[ "$output" = "Done." ] || fail "the example said: $output"
cmp examples/fib.text.hex.txt.mem "$data/mars/expected/fib.text.hex.txt.mem" || fail "the example's memory file"
cmp examples/fib.text.hex.txt.coe "$data/mars/expected/fib.text.hex.txt.coe" || fail "the example's coefficient file"

# ctest finds nothing to run rather than failing.
step ctest.log ctest --test-dir build/release
grep -q 'No tests were found' ctest.log || { cat ctest.log; fail "ctest found tests in a build without them"; }

# A build with the tests says once that they need GoogleTest, and builds
# the program all the same.
step dev.log cmake --preset dev "${hide_gtest[@]}"
said=$(grep -c 'libgtest-dev' dev.log || true)
if [ "$said" != 1 ]; then
    cat dev.log
    fail "configuring should say once that the tests need libgtest-dev, said it $said times"
fi

# The plain build configures as well.
step plain.log cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release "${hide_gtest[@]}"
echo "built and converted without GoogleTest"
finish
