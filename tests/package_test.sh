#!/usr/bin/env bash
# The Debian package of a finished build, as a user and a distribution see it.
#   package_test.sh CHECK BUILD_DIR DATA_DIR
# CHECK is one of:
#   installs  unpacked into a scratch root as dpkg would install it, the
#             program converts a real dump and the manual page is in place;
#   lintian   Debian's checker finds no error and no warning;
#   hardened  the program is a PIE with full RELRO and BIND_NOW, a stack
#             protector and checked functions.
set -euo pipefail
check=$1
build=$2
data=$3

skip() {
    echo "skipped: $*"
    exit 77
}

command -v dpkg >/dev/null || skip "building the package needs dpkg"
case $check in
lintian) command -v lintian >/dev/null || skip "needs lintian (apt-get install lintian)" ;;
hardened) command -v hardening-check >/dev/null || skip "needs hardening-check (apt-get install devscripts)" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages" >/dev/null)
package=$(ls "$work"/packages/*.deb)
test "$(dpkg-deb --field "$package" Package)" = tolvane
dpkg -x "$package" "$work/root"

case $check in
installs)
    zcat "$work/root/usr/share/man/man1/tolvane.1.gz" | grep -q '^\.TH TOLVANE 1 '
    test -s "$work/root/usr/share/doc/tolvane/copyright"
    cp "$data/mars/fib.text.bin.txt" "$work/dump.txt"
    output=$("$work/root/usr/bin/tolvane" "$work/dump.txt" </dev/null)
    test "$output" = "Done."
    cmp "$work/dump.txt.mem" "$data/mars/expected/fib.text.bin.txt.mem"
    cmp "$work/dump.txt.coe" "$data/mars/expected/fib.text.bin.txt.coe"
    echo "the installed program converts a dump: $(basename "$package")"
    ;;
lintian)
    # Overridden tags are listed with O: and do not count.
    lintian --allow-root --fail-on error,warning "$package" | tee "$work/lintian.log"
    if grep -E '^[EW]: ' "$work/lintian.log"; then
        exit 1
    fi
    echo "lintian: no error and no warning"
    ;;
hardened)
    # Debian 12's C start files carry no control-flow marking, so no program
    # linked against them can have it; every other protection is required.
    hardening-check --nocfprotection "$work/root/usr/bin/tolvane"
    ;;
*)
    echo "no such check: $check"
    exit 1
    ;;
esac
