#!/usr/bin/env bash
# On a machine with mingw-w64 but no Wine, the README's Windows build makes
# tolvane.exe, and its tests say that they need Wine and are skipped. Wine is
# hidden from a copy of the sources in a mount namespace of this test's own.
#   windows_without_wine_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/script_support.sh"
command -v x86_64-w64-mingw32-g++-posix >/dev/null \
    || skip "needs mingw-w64 (apt-get install g++-mingw-w64-x86-64-posix)"
unshare --mount --map-root-user true 2>/dev/null || unshare --mount true 2>/dev/null \
    || skip "hiding Wine needs a mount namespace, which this machine does not allow"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work" -xf -
: >"$work/not-wine"

unshare_flags=(--mount)
unshare --mount true 2>/dev/null || unshare_flags+=(--map-root-user)
# The script below is the namespace's own; its variables are its own.
# shellcheck disable=SC2016
unshare "${unshare_flags[@]}" bash -euo pipefail -c '
    . "$2"
    work=$1
    mount --make-rprivate /
    [ -d /usr/lib/wine ] && mount -t tmpfs none /usr/lib/wine
    for wine in $(compgen -c wine | sort -u); do
        path=$(command -v "$wine") || continue
        mount --bind "$work/not-wine" "$(readlink -f "$path")"
    done
    if wine64 --version >/dev/null 2>&1 || wine --version >/dev/null 2>&1; then
        fail "Wine could not be hidden"
        finish
    fi
    cd "$work"
    cmake --preset windows >configure.log 2>&1 || { cat configure.log; fail "configuring"; finish; }
    cmake --build --preset windows >build.log 2>&1 || { cat build.log; fail "building"; finish; }
    # A user'\''s own run, where a test that cannot run is skipped (this
    # test'\''s own doing, not a skip of the suite'\''s).
    env -u CI -u TOLVANE_SKIP_LOG ctest --preset windows >ctest.log 2>&1 || { cat ctest.log; fail "the tests did not pass"; }
    finish
' hide-wine "$work" "$(dirname "$0")/script_support.sh" || fail "the Windows build without Wine"

cd "$work"
[ -f build/windows/tolvane.exe ] || fail "no tolvane.exe"
grep -q 'windows.tests_need_wine .*Skipped' ctest.log || { cat ctest.log; fail "the tests were not skipped"; }
env -u CI -u TOLVANE_SKIP_LOG ctest --test-dir build/windows -R tests_need_wine -V >reason.log 2>&1 || true
grep -q 'skipped: the tests of tolvane.exe run under Wine' reason.log || { cat reason.log; fail "the skip does not say why"; }
echo "tolvane.exe built without Wine; its tests were skipped:"
grep -E 'Test +#' ctest.log || true
finish
