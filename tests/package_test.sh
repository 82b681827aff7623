#!/usr/bin/env bash
# The packages of the last commit, as a user and a distribution see them:
# built by scripts/package.sh from a clone, for every CPU whose tools this
# machine has.
#   package_test.sh CHECK SOURCE_DIR DATA_DIR BUILT
# CHECK is one of:
#   build     packages a clone of the last commit in the folder BUILT, which
#             the check `sound` and the reproducible build test read, so that
#             the packages of every CPU are built once for both;
#   sound     the packages in BUILT: every .deb passes lintian, is
#             hardened, is of its CPU, needs what dpkg-shlibdeps finds and
#             is as large as dpkg counts; the program of this machine's
#             converts a dump, its README is compressed; the zip carries
#             the notices of what is linked into tolvane.exe; every
#             package, the manual page and tolvane.exe carry one version;
#             every package carries the web page, and the .deb's, opened
#             in a browser, converts a dump; the installer installs the
#             zip's files;
#   upgrade   a snapshot sorts before the release it leads to, and one
#             made after the release after it: the release upgrades the
#             snapshot before it through apt, the snapshot after it the
#             release through dpkg;
#   exported  a tree exported with git archive packages (for this CPU)
#             when it is given a time and a version, and otherwise says
#             what it needs.
set -euo pipefail
check=$1
source_dir=$2
data=$3
built=$4
. "$(dirname "$0")/script_support.sh"
command -v dpkg-deb >/dev/null || skip "the packages need dpkg-deb (apt-get install dpkg)"
need_packaging "$source_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# package FOLDER [VARIABLE=VALUE...]: the packages of a clone of the last
# commit, in FOLDER/build/packages.
package() {
    local folder=$1
    shift
    clone_for_packages "$source_dir" "$folder"
    if ! env "$@" "$folder/scripts/package.sh" >"$work/package.log" 2>&1; then
        cat "$work/package.log"
        fail "scripts/package.sh"
        finish
    fi
}

case $check in
build)
    rm -rf "$built"
    package "$built/tolvane"
    echo "built in $built/tolvane:"
    (cd "$built/tolvane/build/packages" && ls)
    ;;
sound)
    command -v lintian >/dev/null || skip "needs lintian (apt-get install lintian)"
    command -v hardening-check >/dev/null || skip "needs hardening-check (apt-get install devscripts)"
    # What this machine can make, known before anything is built: a CPU
    # whose cross compiler or libraries are missing, or Windows without
    # mingw-w64, is left out, and under CI fails the test at once.
    makes=()
    mapfile -t cpus < <("$source_dir/scripts/cpus.sh" name triple processor packages)
    for cpu in "${cpus[@]}"; do
        read -r arch triple processor has_packages <<<"$cpu"
        [ "$has_packages" = yes ] || continue
        missing=()
        command -v "$triple-g++" >/dev/null || missing+=("$triple-g++")
        for library in libc6 libstdc++6 libgcc-s1; do
            dpkg -s "$library:$arch" >/dev/null 2>&1 || missing+=("$library:$arch")
        done
        if [ ${#missing[@]} = 0 ]; then
            makes+=("$arch $processor")
        else
            leave_out "the $arch packages need ${missing[*]} (dpkg --add-architecture $arch; apt-get install g++-$triple libc6:$arch libstdc++6:$arch libgcc-s1:$arch)"
        fi
    done
    windows='' installer=''
    if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
        windows=yes
        if command -v wixl >/dev/null && command -v msibuild >/dev/null && command -v faketime >/dev/null; then
            installer=yes
        else
            leave_out "the Windows installer needs wixl, msitools and faketime (apt-get install wixl msitools faketime)"
        fi
    else
        leave_out "the Windows zip and installer need mingw-w64 (apt-get install g++-mingw-w64-x86-64-posix)"
    fi
    [ ! -s "$failures_file" ] || finish

    packages=$built/tolvane/build/packages
    built_packages "$source_dir" "$built"
    version=$(cat "$built/tolvane/build/package/linux/version")
    # The web page that every package carries, as it was built.
    page=$built/tolvane/build/package/web/tolvane.html
    expected=("tolvane_${version}_$(dpkg --print-architecture).deb" "tolvane-$version-Linux-$(uname -m).tar.gz")
    for made in "${makes[@]}"; do
        read -r arch processor <<<"$made"
        expected+=("tolvane_${version}_$arch.deb" "tolvane-$version-Linux-$processor.tar.gz")
    done
    [ -z "$windows" ] || expected+=("tolvane-$version-Windows-x86_64.zip")
    [ -z "$installer" ] || expected+=("tolvane-$version-Windows-x86_64.msi")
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
        manual=$(zcat "$root/usr/share/man/man1/tolvane.1.gz")
        grep -qxF "This page describes Tolvane $version." <<<"$manual" \
            || fail "$name: the manual page is not of version $version"
        # The web page, where the manual page says it is.
        cmp -s "$root/usr/share/tolvane/tolvane.html" "$page" || fail "$name: the web page is not in /usr/share/tolvane"
        grep -qF /usr/share/tolvane/tolvane.html <<<"$manual" \
            || fail "$name: the manual page does not say where the web page is"
        echo "$name: lintian-clean, hardened, depends on $found, $counted KiB"
    done

    # This machine's program converts a dump as installed.
    root=$work/root-$(dpkg --print-architecture)
    cp "$data/mars/fib.text.bin.txt" "$work/dump.txt"
    [ "$("$root/usr/bin/tolvane" "$work/dump.txt" </dev/null)" = "Done." ] || fail "the installed program"
    cmp "$work/dump.txt.mem" "$data/mars/expected/fib.text.bin.txt.mem"
    cmp "$work/dump.txt.coe" "$data/mars/expected/fib.text.bin.txt.coe"
    # And so does the page as installed, opened from disk in a browser.
    status=0
    node "$source_dir/tests/web/page_from_package.js" "$root/usr/share/tolvane/tolvane.html" "$work/dump.txt" \
        "$data/mars/expected/fib.text.bin.txt.mem" "$data/mars/expected/fib.text.bin.txt.coe" || status=$?
    # 77: it said why it cannot run here, and listed it.
    [ "$status" = 0 ] || [ "$status" = 77 ] || fail "the installed web page"

    for tarball in "$packages"/*.tar.gz; do
        tree=$(basename "$tarball" .tar.gz)
        tar -xOzf "$tarball" "$tree/share/tolvane/tolvane.html" | cmp -s - "$page" \
            || fail "$(basename "$tarball"): the web page is not in share/tolvane"
    done

    if compgen -G "$packages/*.zip" >/dev/null; then
        zip=$(ls "$packages"/*.zip)
        unzip -q "$zip" -d "$work/zip"
        folder=$work/zip/tolvane-$version-Windows-x86_64
        cmp -s "$folder/tolvane.html" "$page" || fail "the zip does not carry the web page"
        { grep -q winpthreads "$folder/THIRD-PARTY-NOTICES.txt" && grep -q 'mingw-w64' "$folder/THIRD-PARTY-NOTICES.txt"; } \
            || fail "the zip lacks the notices of winpthreads and the mingw-w64 runtime"
        # The version resource holds the version as UTF-16 text.
        grep -qxF "$version" <<<"$(strings -el "$folder/tolvane.exe")" \
            || fail "tolvane.exe does not carry version $version"
        echo "the zip carries the third-party notices, the web page, and tolvane.exe version $version"
    fi
    # The installer installs the zip's files, no more and no fewer, under
    # the version of the release that the snapshot leads to.
    if [ -n "$installer" ]; then
        msi=$packages/tolvane-$version-Windows-x86_64.msi
        msiextract -C "$work/msi" "$msi" >/dev/null
        diff -r "$folder" "$work/msi/Programs/Tolvane" || fail "the installer does not install exactly the zip's files"
        release=$(grep -oE '^[0-9]+\.[0-9]+\.[0-9]+' <<<"$version")
        grep -qxF "ProductVersion"$'\t'"$release" <<<"$(msiinfo export "$msi" Property | tr -d '\r')" \
            || fail "the installer is not of version $release"
        echo "the installer holds the zip's files, as version $release"
    fi
    ;;
upgrade)
    # In a clone of the last commit with its tags let go: that commit, a
    # snapshot on the way to this project's version; a later commit tagged
    # as that release; and a commit after the release.
    clone_for_packages "$source_dir" "$work/tolvane"
    cd "$work/tolvane"
    git tag -l | xargs -r git tag -d >/dev/null
    release=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | sed -n 1p)
    [ -n "$release" ] || { fail "no project version in CMakeLists.txt"; finish; }
    commit() {
        git -c user.name=Tolvane -c user.email=tolvane@localhost commit -q --allow-empty -m "$1"
    }
    arch=$(dpkg --print-architecture)
    versions=()
    for step in before release after; do
        case $step in
        release)
            commit "Release $release"
            git tag "v$release"
            ;;
        after) commit "After $release" ;;
        esac
        if ! scripts/package.sh --native >"$work/package.log" 2>&1; then
            cat "$work/package.log"
            fail "scripts/package.sh"
            finish
        fi
        debs=(build/packages/*_"$arch".deb)
        cp "${debs[0]}" "$work/$step.deb"
        versions+=("$(dpkg-deb -f "$work/$step.deb" Version)")
    done
    cd "$work"
    [[ ${versions[0]} == "$release~git"* ]] || fail "the snapshot before the release is ${versions[0]}"
    [ "${versions[1]}" = "$release" ] || fail "the release is ${versions[1]}"
    [[ ${versions[2]} == "$release+git"* ]] || fail "the snapshot after the release is ${versions[2]}"
    dpkg --compare-versions "${versions[0]}" lt "${versions[1]}" || fail "${versions[0]} does not sort before ${versions[1]}"
    dpkg --compare-versions "${versions[1]}" lt "${versions[2]}" || fail "${versions[2]} does not sort after ${versions[1]}"
    next=$(awk -F. '{ print $1 "." $2 "." $3 + 1 }' <<<"$release")
    dpkg --compare-versions "${versions[2]}" lt "$next" || fail "${versions[2]} does not sort before $next"
    echo "${versions[0]} < ${versions[1]} < ${versions[2]} < $next"

    # A scratch root whose dpkg knows the libraries the program needs, as
    # this machine has them, and the snapshot before the release installed.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
        "$root/var/cache/apt/archives/partial" "$root/var/lib/apt/lists/partial" "$root/etc/apt/apt.conf.d" \
        "$root/etc/apt/preferences.d" "$root/etc/apt/sources.list.d" "$root/var/log/apt"
    touch "$root/var/lib/dpkg/available"
    needed=()
    # Each package's name, of every alternative.
    names() {
        sed 's/[,|]/\n/g' | sed 's/([^)]*)//; s/:any//; s/ //g' | grep -v '^$' || true
    }
    mapfile -t todo < <(dpkg-deb -f "$work/before.deb" Depends | names)
    while [ ${#todo[@]} -gt 0 ]; do
        package=${todo[0]}
        todo=("${todo[@]:1}")
        if [[ " ${needed[*]} " == *" $package "* ]] || ! dpkg-query -W "$package:$arch" >/dev/null 2>&1; then
            continue
        fi
        needed+=("$package")
        mapfile -t -O ${#todo[@]} todo < <(dpkg-query -W -f '${Depends},${Pre-Depends}' "$package:$arch" | names)
    done
    for package in "${needed[@]}"; do
        dpkg-query -s "$package:$arch"
        echo
        touch "$root/var/lib/dpkg/info/$package:$arch.list"
    done >"$root/var/lib/dpkg/status"
    dpkg_in_root=(--root="$root" --force-not-root --force-script-chrootless --log="$root/var/log/dpkg.log")
    dpkg "${dpkg_in_root[@]}" -i "$work/before.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    # apt itself upgrades it to the release; were the release older, apt
    # would refuse the downgrade.
    apt_in_root=(-q -y -o "Dir=$root" -o "Dir::State::status=$root/var/lib/dpkg/status"
        -o Dir::Etc::SourceList=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root
        -o "Dir::Log=$root/var/log/apt")
    for option in "${dpkg_in_root[@]}"; do
        apt_in_root+=(-o "DPkg::Options::=$option")
    done
    apt-get "${apt_in_root[@]}" install "$work/release.deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
    grep -q "over (${versions[0]})" "$work/apt.log" || { cat "$work/apt.log"; fail "apt did not upgrade ${versions[0]}"; }
    [ "$(dpkg-query --root="$root" -W -f '${Version}' tolvane)" = "${versions[1]}" ] || fail "not upgraded"
    # And dpkg the release to the snapshot after it.
    dpkg "${dpkg_in_root[@]}" -i "$work/after.deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    grep -q "over (${versions[1]})" "$work/dpkg.log" || { cat "$work/dpkg.log"; fail "the release was not upgraded"; }
    echo "apt upgraded ${versions[0]} to ${versions[1]}, and dpkg that to ${versions[2]}"
    ;;
exported)
    git -C "$source_dir" archive --format=tar --prefix=tolvane/ HEAD | tar -C "$work" -xf -
    [ ! -f "$source_dir/node_modules/.installed-from-lockfile" ] || cp -a "$source_dir/node_modules" "$work/tolvane/"
    if "$work/tolvane/scripts/package.sh" >"$work/package.log" 2>&1; then
        fail "an exported tree packaged without a time and a version"
    fi
    { [ "$(wc -l <"$work/package.log")" = 1 ] && grep -q 'SOURCE_DATE_EPOCH and TOLVANE_VERSION' "$work/package.log"; } \
        || { cat "$work/package.log"; fail "it did not say in one line what it needs"; }
    # Only this machine's packages: those of every CPU are built by the
    # other checks, and the exported tree differs from a clone in nothing
    # that one CPU's packages do not show.
    SOURCE_DATE_EPOCH=1765555200 TOLVANE_VERSION=1.2.3 "$work/tolvane/scripts/package.sh" --native >"$work/package.log" 2>&1 \
        || { cat "$work/package.log"; fail "the exported tree with a time and a version"; }
    deb=$(ls "$work"/tolvane/build/packages/*_"$(dpkg --print-architecture)".deb)
    [ "$(dpkg-deb -f "$deb" Version)" = 1.2.3 ] || fail "version $(dpkg-deb -f "$deb" Version)"
    echo "an exported tree says what it needs, and packages when given it: $(basename "$deb")"
    ;;
*)
    fail "no such check: $check"
    ;;
esac
finish
