#!/usr/bin/env bash
# The house style, as the tools read it.
#   scripts/lint.sh         checks: the C++ as .clang-format writes it, every
#                           shell script clean under shellcheck (.shellcheckrc),
#                           the CMake files as cmake-lint reads them
#                           (.cmake-format.yaml), the JavaScript as ESLint reads
#                           it (eslint.config.js; installed by
#                           scripts/browser-modules.sh), and every shell test
#                           failing its checks the one way
#                           (tests/script_support.sh), and no pipeline
#                           whose reader may stop before its writer is done
#                           (scripts/early_readers.pl)
#   scripts/lint.sh --fix   writes the C++ in the house style, in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp < <(find src web tests fuzz bench -name '*.cpp' -o -name '*.hpp' | sort)
if [ "${1:-}" = --fix ]; then
    clang-format -i "${cpp[@]}"
    exit 0
fi
[ $# = 0 ] || { echo "usage: scripts/lint.sh [--fix]" >&2; exit 2; }
status=0

echo "clang-format"
clang-format --dry-run --Werror "${cpp[@]}" || status=1

mapfile -t shell < <({ find . -path ./build -prune -o -path '*/node_modules' -prune -o -name '*.sh' -print; echo .ci/run; } | sort)
echo "shellcheck"
shellcheck "${shell[@]}" || status=1

echo "no pipeline whose reader may stop early"
# Under pipefail, `printf ... | grep -q` fails whenever grep stops before
# printf has written all: a check that passes or fails by luck.
if ! scripts/early_readers.pl "${shell[@]}"; then
    echo "these pipelines end in a reader that may stop early: use a here-string or a loop (scripts/early_readers.pl)"
    status=1
fi

echo "cmake-lint"
find . -path ./build -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print | sort \
    | xargs cmake-lint --suppress-decorations || status=1

echo "eslint"
if [ -x node_modules/.bin/eslint ]; then
    node_modules/.bin/eslint . || status=1
else
    echo "ESLint is not installed: run scripts/browser-modules.sh"
    status=1
fi

echo "one way to fail a check"
# A test script says FAILED through `fail` alone, which counts it; one that
# printed it on its own could go on and pass.
if grep -n 'FAILED' tests/*.sh tests/*/*.sh | grep -v '^tests/script_support.sh:'; then
    echo "these print FAILED themselves: use fail (tests/script_support.sh)"
    status=1
fi

exit "$status"
