# shellcheck shell=bash
# What the tests written as shell scripts share; each sources this file.

# skip REASON: the test cannot run here. It counts as skipped (exit 77),
# and the reason goes to the list that scripts/test.sh shows at the end
# (TOLVANE_SKIP_LOG); in continuous integration, where everything must run,
# it counts as failed. Every shell test skips through this, and through
# nothing else.
skip() {
    if [ -n "${CI:-}" ]; then
        echo "FAILED: cannot run here, and under CI nothing may be skipped: $*"
        exit 1
    fi
    echo "skipped: $*"
    [ -z "${TOLVANE_SKIP_LOG:-}" ] || echo "${TOLVANE_TEST_NAME:-$(basename "$0")}: $*" >>"$TOLVANE_SKIP_LOG"
    exit 77
}

# leave_out REASON: a part of the test cannot run here; the rest runs. Like
# skip, it is said and listed, and in continuous integration it is a failed
# check: no expectation shrinks quietly for a tool that is missing.
leave_out() {
    if [ -n "${CI:-}" ]; then
        fail "cannot run here, and under CI nothing may be left out: $*"
        return
    fi
    echo "left out: $*"
    [ -z "${TOLVANE_SKIP_LOG:-}" ] || echo "${TOLVANE_TEST_NAME:-$(basename "$0")}, in part: $*" >>"$TOLVANE_SKIP_LOG"
}

# program_command PROGRAM: sets `program` to the command that runs the
# program: the one given, or TOLVANE_TEST_PROGRAM (one built for another CPU)
# where that is set, behind TOLVANE_TEST_WRAPPER (its emulator, say). The
# wrapper keeps the scratch folder the test was given from outside
# (TOLVANE_OUTER_TMPDIR, set by leaves_nothing.sh): Wine keeps its server's
# socket in a folder of TMPDIR, which outlives the test by a few seconds.
program_command() {
    local wrapper=${TOLVANE_TEST_WRAPPER:-}
    [ -z "$wrapper" ] || [ -z "${TOLVANE_OUTER_TMPDIR:-}" ] || wrapper="env TMPDIR=$TOLVANE_OUTER_TMPDIR $wrapper"
    # shellcheck disable=SC2034 # read by the script that sources this
    read -r -a program <<<"$wrapper $(realpath "${TOLVANE_TEST_PROGRAM:-$1}")"
}

# need_git_checkout SOURCE_DIR: the packages are built from a clone.
need_git_checkout() {
    command -v git >/dev/null || skip "needs git (apt-get install git)"
    git -C "$1" rev-parse --verify -q HEAD >/dev/null 2>&1 \
        || skip "the sources are not a git checkout, and the packages are built from a clone"
}

# need_packaging SOURCE_DIR: scripts/package.sh can run, in a clone of
# SOURCE_DIR; every package carries the web page, which it builds first.
need_packaging() {
    need_git_checkout "$1"
    if ! command -v emcc >/dev/null || ! command -v npm >/dev/null; then
        skip "every package carries the web page, which needs emscripten and npm (apt-get install emscripten npm)"
    fi
}

# clone_for_packages SOURCE_DIR FOLDER: a clone of the last commit, given
# the page's npm modules where SOURCE_DIR has them installed, as a
# developer's tree has them, so that packaging it needs no registry.
clone_for_packages() {
    git clone -q "$1" "$2"
    [ ! -f "$1/node_modules/.installed-from-lockfile" ] || cp -a "$1/node_modules" "$2/"
}

# built_packages SOURCE_DIR BUILT: the clone in BUILT that
# package_test.sh build packaged, which must be of SOURCE_DIR's last commit;
# if it is not, the check fails and the test ends.
built_packages() {
    local clone=$2/tolvane
    if [ ! -d "$clone/build/packages" ]; then
        fail "no packages in $2: package.built_from_a_clone builds them"
        finish
    elif [ "$(git -C "$clone" rev-parse HEAD)" != "$(git -C "$1" rev-parse HEAD)" ]; then
        fail "the packages in $2 are not of the last commit: package.built_from_a_clone builds them again"
        finish
    fi
}

# The one way a shell test fails a check, as coreutils' tests set fail=1 at
# each: `fail MESSAGE` says what went wrong and counts it, and the test goes
# on to its other checks; `finish` ends the test, failed if any check failed.
# The count is kept in a file, so that a check failed in a subshell or a
# pipeline counts as well.
failures_file=${TMPDIR:-/tmp}/tolvane-failures.$$
rm -f "$failures_file"
fail() {
    echo "FAILED: $*"
    echo "$*" >>"$failures_file"
}
finish() {
    if [ -s "$failures_file" ]; then
        echo "$(wc -l <"$failures_file") checks failed"
        rm -f "$failures_file"
        exit 1
    fi
    exit 0
}
