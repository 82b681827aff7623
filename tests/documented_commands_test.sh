#!/usr/bin/env bash
# The commands that README.md and HACKING.md give work as written, where a
# newcomer stands: in a fresh clone of the last commit, borrowing nothing
# from this tree (no build folder, no npm modules, a home folder of its own,
# so no npm cache either). Every row of HACKING.md's table of tiers
# configures, builds and finds tests of its tier, the fast tier runs in full
# (scripts/test.sh --fast), and every other command in a shell block of
# either document runs, or is run as written by another test or stage that
# this one names. A command the documents gain that is none of these fails
# here, so that the documents cannot drift from what works. The other test
# commands are asked to list their tests (ctest -N) rather than run them:
# their tiers run elsewhere. The web page's commands fetch its modules from
# the npm registry, as a newcomer's machine does.
#   documented_commands_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
. "$(dirname "$0")/script_support.sh"
need_git_checkout "$source_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/tolvane
git clone -q "$source_dir" "$clone"
cd "$clone"

# The tools of the web page's commands; without them those alone cannot run.
web_tools=yes
command -v emcc >/dev/null && command -v npm >/dev/null || web_tools=

# run_as_written NAME COMMAND [in_full]: runs a documented command in the
# clone, with its own home folder, each test command only listing its tests
# unless asked to run it in full; the tests it lists must be more than none.
run_as_written() {
    local name=$1 command=$2 listing=$2 began=$SECONDS
    # Every ctest of the command lists its tests instead of running them.
    if [[ $command == *"ctest "* && $command != *" -R "* && ${3:-} != in_full ]]; then
        listing=${command//ctest /ctest -N }
    fi
    if ! HOME=$work/home bash -euo pipefail -c "$listing" >"$work/run.log" 2>&1; then
        tail -n 30 "$work/run.log"
        fail "$name: $command"
    elif [[ $command == *"ctest "* ]] && ! grep -Eq 'Total Tests: [1-9]|tests passed' "$work/run.log"; then
        tail -n 30 "$work/run.log"
        fail "$name: finds no tests: $command"
    else
        echo "ok $name, in $((SECONDS - began)) s: $command"
    fi
}

# The tiers of HACKING.md's table, in its order; every tier that the test
# suite labels has its row.
mkdir -p "$work/home"
# shellcheck disable=SC2016 # the backquotes are the table's own
mapfile -t rows < <(sed -n 's/^| `\([a-z.]*\)` | .* | `\(.*\)` |$/\1 \2/p' HACKING.md)
tiers=()
skipped_rows=()
for row in "${rows[@]}"; do
    tier=${row%% *}
    tiers+=("$tier")
    if [ "$tier" = web ] && [ -z "$web_tools" ]; then
        skipped_rows+=(web)
        continue
    fi
    run_as_written "the $tier tier" "${row#* }"
done
labels=$(sed -n 's/^#   \([a-z]*\) .*/\1/p' tests/CMakeLists.txt; echo web)
if [ "$(printf '%s\n' "${tiers[@]}" | sort)" != "$(sort <<<"$labels")" ]; then
    fail "HACKING.md's table of tiers names ${tiers[*]}; the suite's labels are ${labels//$'\n'/ }"
fi

# Every line of every shell block, in the documents' order.
commands() {
    awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside && NF { print }' "$@"
}
mapfile -t documented < <(commands README.md HACKING.md)
for command in "${documented[@]}"; do
    case $command in
    "scripts/test.sh")
        echo "elsewhere: $command (the suite itself, .ci/run)" ;;
    "scripts/test.sh --fast")
        run_as_written "the fast tier" "$command" in_full ;;
    "scripts/package.sh" | "SOURCE_DATE_EPOCH="*" scripts/package.sh")
        echo "elsewhere: $command (package.*, from a fresh clone and an exported tree)" ;;
    "bench/"*)
        echo "elsewhere: $command (a benchmark: it prints figures, run by hand before and after a change)" ;;
    "TOLVANE_CPU="*)
        echo "elsewhere: $command (the CPU stages of scripts/test.sh)" ;;
    "cmake --preset windows && cmake --build --preset windows"*)
        echo "elsewhere: $command (the windows stage of scripts/test.sh)" ;;
    "scripts/lint.sh --fix")
        echo "elsewhere: $command (the lint stage runs scripts/lint.sh on the same files)" ;;
    "tolvane code.txt")
        echo "elsewhere: $command (the usage: the program's own tests run it)" ;;
    *"--preset web"*)
        if [ -n "$web_tools" ]; then
            run_as_written "a command" "$command"
        else
            skipped_rows+=("$command")
        fi
        ;;
    "cmake "* | "ctest "*)
        run_as_written "a command" "$command" ;;
    *)
        fail "a documented command that this test does not know: $command"
        ;;
    esac
done

# What the README says the installation holds, and nothing else.
installed=$(cd "$work/home/.local" 2>/dev/null && find . -type f | sort)
wanted=$'./bin/tolvane\n./share/doc/tolvane/README.md.gz\n./share/doc/tolvane/changelog.gz\n./share/doc/tolvane/copyright\n./share/man/man1/tolvane.1.gz'
if [ "$installed" != "$wanted" ]; then
    fail "cmake --install put in ~/.local: ${installed//$'\n'/ }"
fi

[ ${#skipped_rows[@]} = 0 ] || leave_out "the web page's commands need emscripten and npm (apt-get install emscripten npm): ${skipped_rows[*]}"
finish
