#!/usr/bin/env bash
# Runs a test that makes loop devices, mounts and files, and checks that it
# took every one of them away again, whatever came of it: a machine that
# runs the suite often must not run out of loop devices, and then fail the
# tests for no fault of the program. The test works in a scratch folder of
# its own (TMPDIR), so that what other tests make meanwhile does not count:
# what is left is a loop device over a file in it, a mount in it, or any
# file in it.
#   leaves_nothing.sh COMMAND...
# Ends with the test's own status, or fails if anything was left.
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
scratch=$(mktemp -d)
status=0
outer=${TMPDIR:-/tmp}
TOLVANE_OUTER_TMPDIR=$outer TMPDIR=$scratch "$@" || status=$?

left=()
if command -v losetup >/dev/null; then
    while read -r device backing; do
        [[ $backing != "$scratch"/* ]] || left+=("loop device $device over $backing")
    done < <(losetup --list --noheadings --output NAME,BACK-FILE 2>/dev/null)
fi
# A mount point in mountinfo escapes blanks and other signs as octal.
while read -r _ _ _ _ point _; do
    point=$(printf '%b' "${point//\\/\\0}")
    [[ $point != "$scratch"/* ]] || left+=("mount at $point")
done </proc/self/mountinfo
while IFS= read -r -d '' file; do
    left+=("file $file")
done < <(find "$scratch" -mindepth 1 -maxdepth 1 -print0)

if [ ${#left[@]} -gt 0 ]; then
    for thing in "${left[@]}"; do
        fail "the test left behind a $thing"
    done
    # Taken away here, so that one fault does not pile up over many runs.
    for thing in "${left[@]}"; do
        case $thing in
        "loop device "*) thing=${thing#loop device }; losetup -d "${thing%% *}" 2>/dev/null || true ;;
        "mount at "*) umount -l "${thing#mount at }" 2>/dev/null || true ;;
        esac
    done
fi
rm -rf "$scratch"
[ ${#left[@]} -gt 0 ] || exit "$status"
finish
