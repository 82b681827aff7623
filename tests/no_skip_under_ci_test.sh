#!/usr/bin/env bash
# Under CI nothing may be skipped: a test that needs a tool this machine lacks
# fails there, and is skipped anywhere else. Shown on real tests, with the
# tools they need hidden from PATH: the simulators of the consumers' tests
# (GoogleTest), and losetup of the block device test (a shell test).
#   no_skip_under_ci_test.sh CONSUMERS_TEST PROGRAM
set -euo pipefail
consumers=$1
program=$2
tests=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

# path_without COMMAND...: a folder of every command on PATH but these.
path_without() {
    local bin=$work/without-$1
    local dirs dir hidden
    mkdir "$bin"
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        # A name on two folders of PATH is linked to the first.
        if [ -d "$dir" ]; then
            ln -s -t "$bin" "$dir"/* 2>/dev/null || true
        fi
    done
    for hidden in "$@"; do
        rm -f "$bin/$hidden"
        ! PATH=$bin command -v "$hidden" >/dev/null || fail "$hidden could not be hidden"
    done
    echo "$bin"
}

# expect NAME SKIPPED_STATUS SKIPPED_SAYS HIDDEN COMMAND...: with the hidden
# commands gone, the command is skipped (its status and words), and under CI
# it fails.
expect() {
    local name=$1 skipped_status=$2 skipped_says=$3 hidden=$4
    shift 4
    local bin status
    read -r -a hidden <<<"$hidden"
    bin=$(path_without "${hidden[@]}")
    status=0
    env -u CI PATH="$bin" "$@" >"$work/$name.log" 2>&1 || status=$?
    { [ "$status" = "$skipped_status" ] && grep -q "$skipped_says" "$work/$name.log"; } \
        || { cat "$work/$name.log"; fail "$name without CI: status $status, not a skip"; }
    status=0
    CI=true PATH="$bin" "$@" >"$work/$name.ci.log" 2>&1 || status=$?
    { [ "$status" != 0 ] && [ "$status" != 77 ]; } \
        || { cat "$work/$name.ci.log"; fail "$name under CI: status $status, not a failure"; }
    echo "$name, without ${hidden[*]}: skipped, and under CI failed with status $status"
}

expect consumers 0 '\[  SKIPPED \]' "iverilog vvp verilator" \
    "$consumers" --gtest_filter='*load_the_memory_file_in_simulators*'
grep -q 'under CI nothing may be skipped' "$work/consumers.ci.log" || fail "the consumers' failure does not say why"
expect block_device 77 '^skipped: ' losetup bash "$tests/block_device_test.sh" "$program"
