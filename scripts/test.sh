#!/usr/bin/env bash
# The whole test suite: a warning-free release build and its tests, then the
# same tests built by clang with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

run_preset() {
    local preset=$1
    shift
    echo "== $preset"
    # Afresh each time, so that the compiler and the flags are those of now.
    cmake --preset "$preset" --fresh -DTOLVANE_REQUIRE_TESTS=ON >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" "$@"
}

# The release build runs every test, the end-to-end ones also under valgrind.
run_preset ci
# valgrind cannot watch a program built with AddressSanitizer; the sanitizers
# watch it themselves. The builds and packages are the release build's to test.
# This pass is built by the other compiler, clang.
# The synthesis tools read the release build's outputs, which are the same.
CXX=clang++ run_preset sanitize --label-exclude "memcheck|build|package|synthesis"

# The web page: the conversion compiled to WebAssembly, run under Node on the
# real dumps and driven in Chromium.
if command -v emcc >/dev/null; then
    npm ci --prefix tests/web --no-audit --no-fund --silent
    run_preset web
elif [ -n "${CI:-}" ]; then
    echo "the web stage needs emscripten, which .ci/run installs" >&2
    exit 1
else
    echo "skipped: the web stage needs emscripten and chromium (.ci/run installs both)"
fi

# Arbitrary bytes through the whole conversion, checked against a model.
echo "== fuzz"
fuzz/run.sh "${TOLVANE_FUZZ_SECONDS:-60}"

# The Windows program and the same tests, under Wine, in one prefix kept
# running for the whole stage.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
    export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all
    # The server stays up between the many short runs of the tests.
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -p
    trap '/usr/lib/wine/wineserver -k || true' EXIT
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    run_preset windows
else
    echo "skipped: the Windows stage needs g++-mingw-w64-x86-64-posix and wine64 (.ci/run installs both)"
fi
