#!/usr/bin/env bash
# The test suite.
#   scripts/test.sh          every stage: the release build and all its tests,
#                            the sanitizers, the web page, the fuzzer, the
#                            Windows program and the other CPUs
#   scripts/test.sh --fast   the program and its own tests, nothing that only
#                            checks another tool
# A stage whose tool is missing is skipped with the reason; under CI (the
# variable CI set) that is a failure, for there everything must run.
set -euo pipefail
cd "$(dirname "$0")/.."

fast=
case ${1:-} in
--fast) fast=yes ;;
"") ;;
*) echo "usage: scripts/test.sh [--fast]" >&2; exit 2 ;;
esac

skipped=()
# skip STAGE REASON: says why a stage does not run; under CI it stops the run.
skip() {
    if [ -n "${CI:-}" ]; then
        echo "FAILED: the $1 stage cannot run: $2" >&2
        exit 1
    fi
    echo "skipped: the $1 stage: $2"
    skipped+=("$1")
}

# preset NAME [CTEST OPTIONS...]: configures, builds and tests one preset.
preset() {
    local name=$1
    shift
    echo "== $name"
    cmake --preset "$name" >/dev/null
    cmake --build --preset "$name"
    ctest --preset "$name" "$@"
}

if [ -n "$fast" ]; then
    echo "== fast"
    cmake --preset ci >/dev/null
    cmake --build --preset fast
    ctest --preset fast
    exit 0
fi

# Every test of the release build, the end-to-end ones also under valgrind.
preset ci

# valgrind cannot watch a program built with AddressSanitizer; the sanitizers
# watch it themselves, in a build by the other compiler, clang. The same
# clang fuzzes the conversion: arbitrary bytes, checked against a model.
if command -v clang++ >/dev/null; then
    preset sanitize
    echo "== fuzz"
    fuzz/run.sh "${TOLVANE_FUZZ_SECONDS:-60}"
else
    skip "sanitizer and fuzzer" "they need clang (apt-get install clang)"
fi

# The web page: the conversion compiled to WebAssembly, run under Node on the
# real dumps and driven in the browsers.
if command -v emcc >/dev/null && command -v npm >/dev/null; then
    scripts/browser-modules.sh
    preset web
else
    skip "web page" "it needs emscripten and npm (apt-get install emscripten npm)"
fi

# The Windows program and the same tests, under Wine, in one prefix kept
# running for the whole stage.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -n "$wine" ] && [ -n "$wineserver" ]; then
    export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -p
    trap '"$wineserver" -k || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
    preset windows
else
    skip "Windows" "it needs g++-mingw-w64-x86-64-posix and wine64"
fi

# The other CPUs: 32-bit PCs, big-endian IBM Z and ARM. Each build runs the
# library's tests there (directly, or under qemu-user); then this machine's
# build runs its tests of the program on that CPU's program: every one of
# them on a 32-bit PC, those of the command line big-endian, and the real
# dumps on ARM.
# cpu PRESET TRIPLE QEMU CTEST-SELECTION...
cpu() {
    local preset=$1 triple=$2 qemu=$3
    shift 3
    if ! command -v "$triple-g++" >/dev/null; then
        skip "$preset" "it needs $triple-g++ (apt-get install g++-${triple//_/-})"
        return
    fi
    if ! command -v "$qemu" >/dev/null; then
        skip "$preset" "it needs $qemu (apt-get install qemu-user)"
        return
    fi
    preset "$preset"
    local emulator
    emulator=$(cat "build/$preset/emulator")
    echo "== $preset: the program's tests on its program${emulator:+, under $emulator}"
    # Memory limits bind the emulator, not the program.
    local unemulated=()
    [ -z "$emulator" ] || unemulated=(--exclude-regex 'under_any_memory_limit')
    TOLVANE_TEST_PROGRAM="$PWD/build/$preset/tolvane" TOLVANE_TEST_WRAPPER="$emulator" \
        ctest --preset ci "$@" "${unemulated[@]}"
}
cpu i386 i686-linux-gnu qemu-i386 --label-regex '^program$'
cpu s390x s390x-linux-gnu qemu-s390x --tests-regex '^(golden/mars_dumps\.|driver/outcomes|posix/|paths\.|key_wait|unheard)'
cpu arm64 aarch64-linux-gnu qemu-aarch64 --tests-regex '^golden/mars_dumps\.'
cpu armhf arm-linux-gnueabihf qemu-arm --tests-regex '^golden/mars_dumps\.'

if [ ${#skipped[@]} -gt 0 ]; then
    echo "passed, but these stages were skipped: ${skipped[*]}"
fi
