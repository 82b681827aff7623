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

# The house style: the C++ as .clang-format writes it, and every shell
# script clean under shellcheck.
if command -v clang-format >/dev/null && command -v shellcheck >/dev/null; then
    echo "== lint"
    find src web tests fuzz bench -name '*.cpp' -o -name '*.hpp' | sort | xargs clang-format --dry-run --Werror
    { find . -path ./build -prune -o -path '*/node_modules' -prune -o -name '*.sh' -print; echo .ci/run; } \
        | sort | xargs shellcheck
else
    skip lint "it needs clang-format and shellcheck (apt-get install clang-format shellcheck)"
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

# The other CPUs of cmake/cpus.txt. Each build runs the library's tests there
# (directly, or under qemu-user); then this machine's build runs its tests of
# the label that the list names on that CPU's program.
mapfile -t cpus < <(sed '/^#/d; /^$/d' cmake/cpus.txt)
for cpu in "${cpus[@]}"; do
    read -r name triple _ qemu _ _ label <<<"$cpu"
    if ! command -v "$triple-g++" >/dev/null; then
        skip "$name" "it needs $triple-g++ (apt-get install g++-$triple)"
        continue
    fi
    if ! command -v "$qemu" >/dev/null; then
        skip "$name" "it needs $qemu (apt-get install qemu-user)"
        continue
    fi
    TOLVANE_CPU=$name preset cross
    emulator=$(cat "build/$name/emulator")
    echo "== $name: the tests labelled $label, on its program${emulator:+, under $emulator}"
    # Memory limits bind the emulator, not the program.
    unemulated=()
    [ -z "$emulator" ] || unemulated=(--exclude-regex 'under_any_memory_limit')
    TOLVANE_TEST_PROGRAM="$PWD/build/$name/tolvane" TOLVANE_TEST_WRAPPER="$emulator" \
        ctest --preset ci --label-regex "^$label(\\.|\$)" "${unemulated[@]}"
done

if [ ${#skipped[@]} -gt 0 ]; then
    echo "passed, but these stages were skipped: ${skipped[*]}"
fi
