#!/usr/bin/env bash
# A user without GoogleTest runs the README's first command and gets the
# program: a copy of the sources is configured with GoogleTest hidden, built,
# and converts the bundled example.
#   standalone_build_test.sh SOURCE_DIR DATA_DIR
set -euo pipefail
source_dir=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./examples/*.mem' \
    --exclude='./examples/*.coe' -cf - . | tar -C "$work" -xf -
cd "$work"

hide_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTOLVANE_GTEST_SOURCE_DIR="$work/no-googletest")
cmake --preset release "${hide_gtest[@]}" >configure.log 2>&1 || { cat configure.log; exit 1; }
cmake --build --preset release >build.log 2>&1 || { cat build.log; exit 1; }

output=$(build/release/tolvane examples/fib.text.hex.txt </dev/null)
test "$output" = "Done."
cmp examples/fib.text.hex.txt.mem "$data/mars/expected/fib.text.hex.txt.mem"
cmp examples/fib.text.hex.txt.coe "$data/mars/expected/fib.text.hex.txt.coe"

# ctest finds nothing to run rather than failing.
ctest --test-dir build/release >ctest.log 2>&1 || { cat ctest.log; exit 1; }
grep -q 'No tests were found' ctest.log || { cat ctest.log; exit 1; }

# A build with the tests says once that they need GoogleTest, and builds
# the program all the same.
cmake --preset dev "${hide_gtest[@]}" >dev.log 2>&1 || { cat dev.log; exit 1; }
said=$(grep -c 'libgtest-dev' dev.log || true)
if [ "$said" != 1 ]; then
    cat dev.log
    echo "FAILED: configuring should say once that the tests need libgtest-dev, said it $said times"
    exit 1
fi

# The plain build configures as well.
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release "${hide_gtest[@]}" >plain.log 2>&1 \
    || { cat plain.log; exit 1; }
echo "built and converted without GoogleTest"
