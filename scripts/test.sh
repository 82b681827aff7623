#!/usr/bin/env bash
# The test suite.
#   scripts/test.sh          every stage: the house style, the release build
#                            and all its tests, the sanitizers, the fuzzer,
#                            the web page, the Windows program and the other
#                            CPUs
#   scripts/test.sh --fast   the program and its own tests, nothing that only
#                            checks another tool
# Every stage runs, whatever the stages before it came to; the run fails at
# the end if any failed, and shows the end of each failed stage's log (all of
# it stays in build/logs/). A stage whose tool is missing is skipped with the
# reason; under CI (the variable CI set) that is a failure, for there
# everything must run. The run ends with the list of everything skipped, and
# why.
# shellcheck disable=SC2317 # the stages are functions that `stage` calls by name
set -uo pipefail
cd "$(dirname "$0")/.."

fast=
case ${1:-} in
--fast) fast=yes ;;
"") ;;
*) echo "usage: scripts/test.sh [--fast]" >&2; exit 2 ;;
esac

logs=$PWD/build/logs
mkdir -p "$logs"
# Every test that skips says why here too (tests/script_support.sh,
# tests/support.hpp, tests/web/skip.js), so that the reasons can be listed at
# the end without a verbose run.
export TOLVANE_SKIP_LOG=$logs/skipped.txt
: >"$TOLVANE_SKIP_LOG"

failed=()
skipped=()

# stage NAME COMMAND...: runs one stage in a shell of its own that stops at
# its first failing command; its output is shown and kept in build/logs/.
# Each stage's time is told when it ends, and all of them again at the end.
times=()
stage() {
    local name=$1 began=$SECONDS outcome=passed
    shift
    echo "== $name"
    (
        set -e
        "$@"
    ) 2>&1 | tee "$logs/$name.log"
    if [ "${PIPESTATUS[0]}" != 0 ]; then
        failed+=("$name")
        outcome=failed
    fi
    local took
    took=$(printf '%s in %d min %02d s' "$outcome" $(((SECONDS - began) / 60)) $(((SECONDS - began) % 60)))
    echo "== $name: $took"
    times+=("$(printf '%-10s %s' "$name" "$took")")
}

# skip_stage NAME REASON: a stage that cannot run here; under CI a failure.
skip_stage() {
    if [ -n "${CI:-}" ]; then
        echo "FAILED: the $1 stage cannot run: $2" | tee "$logs/$1.log"
        failed+=("$1")
    else
        echo "skipped: the $1 stage: $2"
        skipped+=("the $1 stage: $2")
    fi
}

# preset NAME [CTEST OPTIONS...]: configures, builds and tests one preset.
preset() {
    local name=$1
    shift
    cmake --preset "$name" >/dev/null
    cmake --build --preset "$name"
    ctest --preset "$name" "$@"
}

# Says what was skipped and what failed, and gives the run's status.
finish() {
    local name
    if [ ${#times[@]} -gt 0 ]; then
        echo
        echo "Stages:"
        printf '  %s\n' "${times[@]}"
    fi
    if [ -s "$TOLVANE_SKIP_LOG" ]; then
        while IFS= read -r name; do
            skipped+=("$name")
        done < <(sort -u "$TOLVANE_SKIP_LOG")
    fi
    if [ ${#skipped[@]} -gt 0 ]; then
        echo
        echo "Skipped, and why:"
        printf '  %s\n' "${skipped[@]}"
    fi
    if [ ${#failed[@]} -gt 0 ]; then
        for name in "${failed[@]}"; do
            echo
            echo "== FAILED: the $name stage; the end of build/logs/$name.log:"
            tail -n 40 "$logs/$name.log"
            # Then the checks' own words (FAILED: ..., GoogleTest's
            # [  FAILED  ], CTest's ***Failed), wherever they stand in a long
            # log: last, where a reader of only the run's end still sees them.
            echo "== what failed in the $name stage:"
            grep -m 80 -E 'FAILED|\*\*\*(Failed|Timeout|Exception)|Killed' "$logs/$name.log" || true
        done
        echo
        echo "FAILED stages: ${failed[*]}"
        exit 1
    fi
    echo
    echo "Every stage passed."
    exit 0
}

fast_tier() {
    cmake --preset ci >/dev/null
    cmake --build --preset fast
    ctest --preset fast
}

if [ -n "$fast" ]; then
    stage fast fast_tier
    finish
fi

# The house style (scripts/lint.sh): the C++ as .clang-format writes it,
# every shell script clean under shellcheck, the CMake files as cmake-lint
# reads them, the JavaScript as ESLint does.
lint() {
    scripts/browser-modules.sh
    scripts/lint.sh
}
if command -v clang-format >/dev/null && command -v shellcheck >/dev/null && command -v cmake-lint >/dev/null \
    && command -v npm >/dev/null; then
    stage lint lint
else
    skip_stage lint "it needs clang-format, shellcheck, cmake-lint and npm (apt-get install clang-format shellcheck cmake-format npm)"
fi

# Every test of the release build, the end-to-end ones also under valgrind.
stage ci preset ci

# valgrind cannot watch a program built with AddressSanitizer; the sanitizers
# watch it themselves, in a build by the other compiler, clang. The same
# clang fuzzes the conversion: arbitrary bytes, checked against a model.
if command -v clang++ >/dev/null; then
    stage sanitize preset sanitize
    stage fuzz fuzz/run.sh "${TOLVANE_FUZZ_SECONDS:-60}"
else
    skip_stage sanitize "it needs clang (apt-get install clang)"
    skip_stage fuzz "it needs clang (apt-get install clang)"
fi

# The web page: the conversion compiled to WebAssembly, run under Node on the
# real dumps and driven in the browsers.
web() {
    scripts/browser-modules.sh
    preset web
}
if command -v emcc >/dev/null && command -v npm >/dev/null; then
    stage web web
else
    skip_stage web "it needs emscripten and npm (apt-get install emscripten npm)"
fi

# The Windows program and the same tests, under Wine, in one prefix kept
# running for the whole stage.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver
windows() {
    export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -p
    trap '"$wineserver" -k || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
    preset windows
}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -n "$wine" ] && [ -n "$wineserver" ]; then
    stage windows windows
else
    skip_stage windows "it needs mingw-w64 and Wine (apt-get install g++-mingw-w64-x86-64-posix wine64)"
fi

# The other CPUs of cmake/cpus.txt. Each build runs the library's tests there
# (directly, or under qemu-user); then this machine's build runs its tests of
# the label that the list names on that CPU's program.
other_cpu() {
    local name=$1 label=$2 emulator
    TOLVANE_CPU=$name preset cross
    emulator=$(cat "build/$name/emulator")
    echo "== $name: the tests labelled $label, on its program${emulator:+, under $emulator}"
    # Memory limits bind the emulator, not the program.
    local unemulated=()
    [ -z "$emulator" ] || unemulated=(--exclude-regex 'under_any_memory_limit')
    TOLVANE_TEST_PROGRAM="$PWD/build/$name/tolvane" TOLVANE_TEST_WRAPPER="$emulator" \
        ctest --preset ci --label-regex "^$label(\\.|\$)" "${unemulated[@]}"
}
mapfile -t cpus < <(scripts/cpus.sh name triple qemu tests)
for cpu in "${cpus[@]}"; do
    read -r name triple qemu label <<<"$cpu"
    if ! command -v "$triple-g++" >/dev/null; then
        skip_stage "$name" "it needs $triple-g++ (apt-get install g++-$triple)"
    elif ! command -v "$qemu" >/dev/null; then
        skip_stage "$name" "it needs $qemu (apt-get install qemu-user)"
    else
        stage "$name" other_cpu "$name" "$label"
    fi
done

finish
