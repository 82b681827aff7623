#!/usr/bin/env bash
# Under CI nothing may be skipped, nor left out: a test, a tier or an
# expectation that needs a tool this machine lacks fails there and names the
# tool, and anywhere else is skipped and says why. Shown on each kind of
# skip, with the tools it needs hidden:
#   - a GoogleTest test: the simulators of the consumers' tests;
#   - a shell test: losetup of the block device test;
#   - a JavaScript test: the browser of the page's tests;
#   - a tier that CMake would not define: memcheck without valgrind;
#   - an expectation that would shrink: the packages of a CPU whose cross
#     compiler is missing;
#   - a build that cannot be configured: the web page without Node.
# A tool is hidden in a mount namespace of this test's own: PATH leads to a
# folder of links to every other command, and an empty file without run bits
# is laid over the tool itself, since CMake's find_program, and some tests,
# look in the system's folders whatever PATH says.
#   no_skip_under_ci_test.sh CONSUMERS_TEST PROGRAM SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
consumers=$1
tolvane=$2
source_dir=$(realpath "$3")
tests=$source_dir/tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--mount)
unshare "${flags[@]}" true 2>/dev/null || flags+=(--map-root-user)
unshare "${flags[@]}" true 2>/dev/null || skip "hiding tools needs a mount namespace, which this machine does not allow"
: >"$work/not-a-program"
chmod 644 "$work/not-a-program"

# "${without[@]}" TOOLS COMMAND...: runs COMMAND with each of TOOLS
# (blank-separated) hidden wherever it is found.
# The script below is the namespace's own; its variables are its own.
# shellcheck disable=SC2016
without=(unshare "${flags[@]}" bash -euo pipefail -c '
        empty=$1
        read -r -a tools <<<"$2"
        shift 2
        mount --make-rprivate /
        # PATH leads only to a folder of links to every other command.
        farm=$(mktemp -d)
        IFS=: read -r -a folders <<<"$PATH"
        for folder in "${folders[@]}"; do
            [ -d "$folder" ] && ln -s -t "$farm" "$folder"/* 2>/dev/null || :
        done
        for tool in "${tools[@]}"; do
            rm -f "$farm/$tool"
            for path in $(type -ap "$tool") "/usr/bin/$tool" "/usr/sbin/$tool" "/bin/$tool" "/sbin/$tool"; do
                if [ -e "$path" ]; then
                    mount --bind "$empty" "$(readlink -f "$path")"
                fi
            done
        done
        export PATH=$farm
        for tool in "${tools[@]}"; do
            if found=$(command -v "$tool") && [ -x "$found" ]; then
                echo "$tool could not be hidden"
                exit 99
            fi
        done
        exec "$@"
    ' hide "$work/not-a-program")

# What these runs skip is this test's own doing, not a skip of the suite's.
unset TOLVANE_SKIP_LOG

# expect NAME SKIPPED_STATUS SKIPPED_SAYS TOOLS COMMAND...: with TOOLS
# hidden, COMMAND is skipped (its status and words) without CI, and under CI
# fails, naming the first of them. A SKIPPED_STATUS of - leaves out the run
# without CI (it would go on to build what the tools are not needed for).
expect() {
    local name=$1 skipped_status=$2 skipped_says=$3 tools=$4 status
    shift 4
    if [ "$skipped_status" != - ]; then
        status=0
        "${without[@]}" "$tools" env -u CI "$@" >"$work/$name.log" 2>&1 || status=$?
        if [ "$status" != "$skipped_status" ] || ! grep -q "$skipped_says" "$work/$name.log"; then
            cat "$work/$name.log"
            fail "$name without CI: status $status, not a skip"
        fi
    fi
    status=0
    "${without[@]}" "$tools" env CI=true "$@" >"$work/$name.ci.log" 2>&1 || status=$?
    if [ "$status" = 0 ] || [ "$status" = 77 ] || [ "$status" = 99 ]; then
        cat "$work/$name.ci.log"
        fail "$name under CI: status $status, not a failure"
    elif ! grep -q "${tools%% *}" "$work/$name.ci.log"; then
        cat "$work/$name.ci.log"
        fail "$name under CI: the failure does not name ${tools%% *}"
    else
        echo "ok $name, without $tools: under CI failed with status $status"
    fi
}

expect googletest 0 '\[  SKIPPED \]' "iverilog vvp verilator" \
    "$consumers" --gtest_filter='*load_the_memory_file_in_simulators*'
grep -q 'under CI nothing may be skipped' "$work/googletest.ci.log" || fail "the GoogleTest failure does not say why"

expect shell 77 '^skipped: ' losetup bash "$tests/block_device_test.sh" "$tolvane"

if command -v node >/dev/null; then
    expect javascript 77 '^skipped: ' "chromium chromium-browser" \
        node "$tests/web/in_browsers.js" chromium "$work/no-page.html" "$tests/data"
else
    leave_out "the JavaScript skip needs Node.js (apt-get install nodejs)"
fi

# The memcheck tier of a build configured without valgrind is one test that
# says what it needs.
# shellcheck disable=SC2016 # the script is bash's own
expect cmake_tier 0 'memcheck.end_to_end .*Skipped' valgrind bash -c '
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$2.log" 2>&1 || { cat "$2.log"; exit 1; }
    ctest --test-dir "$2" -L memcheck --output-on-failure' \
    _ "$source_dir" "$work/memcheck"

# The packages of a CPU whose cross compiler is missing: under CI the
# check of sound packages fails before it reads any.
mapfile -t with_packages < <("$source_dir/scripts/cpus.sh" name triple packages | grep ' yes$')
read -r _ triple _ <<<"${with_packages[0]}"
expect shrinking - - "$triple-g++" bash "$tests/package_test.sh" sound "$source_dir" "$tests/data" "$work/no-packages"

# The web page is not configured without Node: an error that names it.
if command -v emcc >/dev/null; then
    status=0
    "${without[@]}" "node nodejs" cmake -S "$source_dir" -B "$work/web" --preset web >"$work/web.log" 2>&1 || status=$?
    if [ "$status" = 0 ] || ! grep -q 'NODE' "$work/web.log"; then
        cat "$work/web.log"
        fail "the web page configured without Node, or did not say that it needs it"
    else
        echo "ok web page, without node: not configured, status $status"
    fi
else
    leave_out "configuring the web page needs emscripten (apt-get install emscripten)"
fi
finish
