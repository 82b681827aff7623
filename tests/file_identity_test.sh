#!/usr/bin/env bash
# An output that leads back to the dump, or the coefficient file that leads
# to the memory file, is never emptied, whatever road leads there: the run
# ends with status 3 or 4, and the dump and the other output are as they
# were. Through every road an output that is a file of its own is written as
# well. Mounts, devices and other users need root; the test makes its mounts
# in a mount namespace of its own, but for the Windows program.
#   file_identity_test.sh PROGRAM ROAD...
# The roads are the files of identity/ (all of them when none is named),
# each of which says what it tries, on the helpers of identity/support.sh.
# The program may be the Windows one, run by Wine (TOLVANE_TEST_WRAPPER).
set -euo pipefail
here=$(dirname "$0")
. "$here/script_support.sh"
given=$(realpath "$1")
program_command "$given"
shift
roads=("$@")
if [ ${#roads[@]} = 0 ]; then
    for file in "$here"/identity/*.sh; do
        [ "$file" = "$here/identity/support.sh" ] || roads+=("$(basename "$file" .sh)")
    done
fi
[ "$(id -u)" = 0 ] || skip "mounts, devices and other users need root"
# Wine's server, which opens the files of the Windows program, sees only
# the mounts of its own namespace: under Wine they are made there, and
# taken away at the end as everywhere.
if [ -z "${TOLVANE_OWN_MOUNTS:-}" ] && [ -z "${TOLVANE_TEST_WRAPPER:-}" ]; then
    unshare --mount true 2>/dev/null || skip "needs a mount namespace, which this machine does not allow"
    status=0
    TOLVANE_OWN_MOUNTS=yes unshare --mount "$0" "$given" "${roads[@]}" || status=$?
    exit "$status"
fi
[ -z "${TOLVANE_OWN_MOUNTS:-}" ] || mount --make-rprivate /
. "$here/identity/support.sh"
# Each road says what it needs as it is read, before anything is made.
for road in "${roads[@]}"; do
    if [ ! -f "$here/identity/$road.sh" ] || [ "$road" = support ]; then
        echo "no road called $road" >&2
        exit 2
    fi
    # shellcheck source=/dev/null # one of identity/*.sh
    . "$here/identity/$road.sh"
done
start_work
for road in "${roads[@]}"; do
    "road_$road"
done

finish
