#!/usr/bin/env bash
# The packages of the last commit, as a user and a distribution see them:
# built by scripts/package.sh from a clone, for every CPU whose tools this
# machine has.
#   package_test.sh CHECK SOURCE_DIR DATA_DIR
# CHECK is one of:
#   sound     every .deb passes lintian, is hardened, is of its CPU, needs
#             what dpkg-shlibdeps finds and is as large as dpkg counts; the
#             program of this machine's converts a dump, its README is
#             compressed; the zip carries the notices of what is linked into
#             tolvane.exe; every package, the manual page and tolvane.exe
#             carry one version;
#   upgrade   a package of the last commit upgrades one of the release
#             before it, as dpkg installs them;
#   exported  a tree exported with git archive packages when it is given a
#             time and a version, and otherwise says what it needs.
set -euo pipefail
check=$1
source_dir=$2
data=$3
. "$(dirname "$0")/script_support.sh"
command -v dpkg-deb >/dev/null || skip "the packages need dpkg"
need_git_checkout "$source_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

# package FOLDER [VARIABLE=VALUE...]: the packages of a clone of the last
# commit, in FOLDER/build/packages.
package() {
    local folder=$1
    shift
    git clone -q "$source_dir" "$folder"
    env "$@" "$folder/scripts/package.sh" >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "scripts/package.sh"; }
}

case $check in
sound)
    command -v lintian >/dev/null || skip "needs lintian (apt-get install lintian)"
    command -v hardening-check >/dev/null || skip "needs hardening-check (apt-get install devscripts)"
    package "$work/tolvane"
    packages=$work/tolvane/build/packages
    version=$(cat "$work/tolvane/build/package/linux/version")
    expected=("tolvane_${version}_$(dpkg --print-architecture).deb" "tolvane-$version-Linux-$(uname -m).tar.gz")
    mapfile -t cpus < <(sed '/^#/d; /^$/d' "$source_dir/cmake/cpus.txt")
    for cpu in "${cpus[@]}"; do
        read -r arch triple processor _ _ packages _ <<<"$cpu"
        if [ "$packages" = yes ] && command -v "$triple-g++" >/dev/null && dpkg -s "libc6:$arch" >/dev/null 2>&1; then
            expected+=("tolvane_${version}_$arch.deb" "tolvane-$version-Linux-$processor.tar.gz")
        fi
    done
    command -v x86_64-w64-mingw32-g++-posix >/dev/null && expected+=("tolvane-$version-Windows-x86_64.zip")
    diff <(printf '%s\n' "${expected[@]}" | sort) <(find "$packages" -mindepth 1 -printf '%f\n' | sort) || fail "not the packages expected"

    for deb in "$packages"/*.deb; do
        name=$(basename "$deb")
        arch=$(dpkg-deb -f "$deb" Architecture)
        [ "$name" = "tolvane_${version}_$arch.deb" ] || fail "$name is for $arch"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: version $(dpkg-deb -f "$deb" Version)"
        root=$work/root-$arch
        dpkg-deb -x "$deb" "$root"
        # Overridden tags are listed with O: and do not count.
        lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian: $name"; }
        ! grep -E '^[EW]: ' "$work/lintian.log" || fail "lintian: $name"
        # Debian 12's C start files carry no control-flow marking, so no
        # program linked against them can have it.
        hardening-check --nocfprotection "$root/usr/bin/tolvane" >/dev/null \
            || { hardening-check --nocfprotection "$root/usr/bin/tolvane"; fail "$name is not hardened"; }
        # The libraries of the program's own CPU, by Debian's package names.
        mkdir -p "$work/shlibs-$arch/debian"
        printf 'Source: tolvane\n\nPackage: tolvane\nArchitecture: any\n' >"$work/shlibs-$arch/debian/control"
        found=$(cd "$work/shlibs-$arch" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O -e"$root/usr/bin/tolvane" 2>/dev/null \
            | sed -n 's/^shlibs:Depends=//p')
        [ "$(dpkg-deb -f "$deb" Depends)" = "$found" ] || fail "$name depends on $(dpkg-deb -f "$deb" Depends), not $found"
        [[ $found == *"libc6 (>="* && $found != *":"* && $found != *"-cross"* ]] || fail "$name: depends on $found"
        # dpkg's count: each file in KiB, rounded up, and 1 for every folder.
        counted=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { total += 1 } $1 !~ /^d/ { total += int(($3 + 1023) / 1024) } END { print total }')
        [ "$(dpkg-deb -f "$deb" Installed-Size)" = "$counted" ] || fail "$name: Installed-Size $(dpkg-deb -f "$deb" Installed-Size), dpkg counts $counted"
        { [ -f "$root/usr/share/doc/tolvane/README.md.gz" ] && [ ! -e "$root/usr/share/doc/tolvane/README.md" ]; } \
            || fail "$name: the README is not compressed"
        zcat "$root/usr/share/man/man1/tolvane.1.gz" | grep -q "^\.TH TOLVANE 1 .*\"Tolvane $version\"" \
            || fail "$name: the manual page is not of version $version"
        echo "$name: lintian-clean, hardened, depends on $found, $counted KiB"
    done

    # This machine's program converts a dump as installed.
    root=$work/root-$(dpkg --print-architecture)
    cp "$data/mars/fib.text.bin.txt" "$work/dump.txt"
    [ "$("$root/usr/bin/tolvane" "$work/dump.txt" </dev/null)" = "Done." ] || fail "the installed program"
    cmp "$work/dump.txt.mem" "$data/mars/expected/fib.text.bin.txt.mem"
    cmp "$work/dump.txt.coe" "$data/mars/expected/fib.text.bin.txt.coe"

    if compgen -G "$packages/*.zip" >/dev/null; then
        zip=$(ls "$packages"/*.zip)
        unzip -q "$zip" -d "$work/zip"
        folder=$work/zip/tolvane-$version-Windows-x86_64
        { grep -q winpthreads "$folder/THIRD-PARTY-NOTICES.txt" && grep -q 'mingw-w64' "$folder/THIRD-PARTY-NOTICES.txt"; } \
            || fail "the zip lacks the notices of winpthreads and the mingw-w64 runtime"
        # The version resource holds the version as UTF-16 text.
        strings -el "$folder/tolvane.exe" | grep -qxF "$version" \
            || fail "tolvane.exe does not carry version $version"
        echo "the zip carries the third-party notices, and tolvane.exe version $version"
    fi
    ;;
upgrade)
    # The release before, and the last commit as a snapshot after it.
    package "$work/old" TOLVANE_VERSION=1.0.0
    package "$work/new"
    arch=$(dpkg --print-architecture)
    old=$(ls "$work"/old/build/packages/*_"$arch".deb)
    new=$(ls "$work"/new/build/packages/*_"$arch".deb)
    new_version=$(dpkg-deb -f "$new" Version)
    dpkg --compare-versions 1.0.0 lt "$new_version" || fail "$new_version does not sort after 1.0.0"
    dpkg --compare-versions "$new_version" lt 1.0.1 || fail "$new_version does not sort before 1.0.1"
    # dpkg's own database in a scratch root, where the libraries the program
    # needs are not installed.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    install_deb() {
        dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$1" >"$work/dpkg.log" 2>&1 \
            || { cat "$work/dpkg.log"; fail "dpkg -i $(basename "$1")"; }
    }
    install_deb "$old"
    install_deb "$new"
    grep -q "over (1.0.0)" "$work/dpkg.log" || { cat "$work/dpkg.log"; fail "the new package did not upgrade the old"; }
    [ "$(dpkg-query --root="$root" -W -f '${Version}' tolvane)" = "$new_version" ] || fail "not upgraded"
    echo "1.0.0 upgraded to $new_version"
    ;;
exported)
    git -C "$source_dir" archive --format=tar --prefix=tolvane/ HEAD | tar -C "$work" -xf -
    if "$work/tolvane/scripts/package.sh" >"$work/package.log" 2>&1; then
        fail "an exported tree packaged without a time and a version"
    fi
    { [ "$(wc -l <"$work/package.log")" = 1 ] && grep -q 'SOURCE_DATE_EPOCH and TOLVANE_VERSION' "$work/package.log"; } \
        || { cat "$work/package.log"; fail "it did not say in one line what it needs"; }
    SOURCE_DATE_EPOCH=1765555200 TOLVANE_VERSION=1.2.3 "$work/tolvane/scripts/package.sh" >"$work/package.log" 2>&1 \
        || { cat "$work/package.log"; fail "the exported tree with a time and a version"; }
    deb=$(ls "$work"/tolvane/build/packages/*_"$(dpkg --print-architecture)".deb)
    [ "$(dpkg-deb -f "$deb" Version)" = 1.2.3 ] || fail "version $(dpkg-deb -f "$deb" Version)"
    echo "an exported tree says what it needs, and packages when given it: $(basename "$deb")"
    ;;
*)
    fail "no such check: $check"
    ;;
esac
