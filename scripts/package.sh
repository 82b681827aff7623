#!/usr/bin/env bash
# Builds the release packages of this tree and leaves them in build/packages/:
# for this machine's CPU the .deb and the .tar.gz; the same for each CPU of
# cmake/cpus.txt that has packages, where its cross compiler and Debian's
# libraries for it are installed; and the zip and the installer for Windows
# where mingw-w64 (and, for the installer, wixl) is. Every package carries the
# web page, which is built first (it needs Emscripten, and npm for the
# modules it is built with). Two runs on the same commit give the same
# packages byte for byte, in any folder, as any user, on any file system:
# every time in them is the version's own, every owner root, every list of
# files sorted.
#   scripts/package.sh [--native]
# With --native, only the packages of this machine's CPU are made.
# A tree without git (an exported one) is given its time and version:
#   SOURCE_DATE_EPOCH=1765555200 TOLVANE_VERSION=1.0.0 scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
native=
case ${1:-} in
--native) native=yes ;;
"") ;;
*)
    echo "usage: scripts/package.sh [--native]" >&2
    exit 2
    ;;
esac

if git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
elif [ -z "${SOURCE_DATE_EPOCH:-}" ] || [ -z "${TOLVANE_VERSION:-}" ]; then
    echo "scripts/package.sh: a tree without git needs SOURCE_DATE_EPOCH and TOLVANE_VERSION, as in SOURCE_DATE_EPOCH=$(date +%s) TOLVANE_VERSION=1.0.0 scripts/package.sh" >&2
    exit 1
fi
export SOURCE_DATE_EPOCH
# Whoever runs this, the archives hold the same times, names and modes.
export TZ=UTC LC_ALL=C
umask 022

build=$top/build/package
out=$top/build/packages
rm -rf "$build" "$out"
mkdir -p "$build" "$out"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Gives every file and folder below a place the version's time.
stamp() {
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The web page, which every package carries: built once, as the web preset
# builds it.
page=$build/web/tolvane.html
for tool in emcc npm; do
    command -v "$tool" >/dev/null || {
        echo "scripts/package.sh: every package carries the web page, which needs $tool (apt-get install emscripten npm)" >&2
        exit 1
    }
done
echo "== web page"
"$top/scripts/browser-modules.sh"
cmake -S "$top" -B "$build/web" "${generator[@]}" --toolchain "$top/cmake/emscripten.cmake" \
    -C "$top/cmake/release.cmake" -DTOLVANE_REPRODUCIBLE=ON >"$build/web.log"
cmake --build "$build/web" -j2 >>"$build/web.log"
stamp "$page"

# What each build tells of itself, in its package.env.
version='' processor='' architecture=''
# compile NAME [CMAKE OPTIONS...]: configures and builds one platform, and
# reads what it tells of itself (version, system, processor, architecture).
compile() {
    local name=$1
    shift
    echo "== $name"
    cmake -S "$top" -B "$build/$name" "${generator[@]}" -C "$top/cmake/release.cmake" \
        -DTOLVANE_REPRODUCIBLE=ON -DTOLVANE_PAGE="$page" "$@" >"$build/$name.log"
    cmake --build "$build/$name" -j2 >>"$build/$name.log"
    # shellcheck source=/dev/null
    . "$build/$name/package.env"
}

# install_into NAME FOLDER PREFIX [COMPONENT]: the platform's files, stripped,
# as installed; with COMPONENT, that component's files too.
install_into() {
    DESTDIR=$2 cmake --install "$build/$1" --prefix "$3" --strip >>"$build/$1.log"
    [ -z "${4:-}" ] || DESTDIR=$2 cmake --install "$build/$1" --prefix "$3" --component "$4" >>"$build/$1.log"
    chmod -R u=rwX,go=rX "$2"
    stamp "$2"
}

# tarball FOLDER NAME.tar.gz: the folder, sorted, owned by root, compressed
# without a name or time of gzip's own.
tarball() {
    tar -C "$(dirname "$1")" --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" --format=gnu -cf - "$(basename "$1")" | gzip -9n >"$out/$2"
}

# The size dpkg gives a package: each file in KiB, rounded up, and 1 for each
# folder and anything else.
installed_size() {
    find "$1" -path "$1/DEBIAN" -prune -o \( -type f -printf '%s\n' -o -printf '1024\n' \) |
        awk '{ total += int(($1 + 1023) / 1024) } END { print total }'
}

# linux NAME [CMAKE OPTIONS...]: the .deb and the .tar.gz of one CPU.
linux() {
    local name=$1
    shift
    compile "$name" "$@"
    local tree=tolvane-$version-Linux-$processor
    install_into "$name" "$build/$name/archive/$tree" /
    tarball "$build/$name/archive/$tree" "$tree.tar.gz"

    if ! command -v dpkg-deb >/dev/null; then
        echo "skipped the $architecture .deb: it needs dpkg"
        return
    fi
    local root=$build/$name/deb
    install_into "$name" "$root" /usr deb
    mkdir -p "$root/DEBIAN"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
    # What the program needs, as dpkg-shlibdeps finds it among Debian's
    # libraries for that CPU.
    local depends
    mkdir -p "$build/$name/shlibs/debian"
    printf 'Source: tolvane\n\nPackage: tolvane\nArchitecture: any\n' >"$build/$name/shlibs/debian/control"
    depends=$(cd "$build/$name/shlibs" && DEB_HOST_ARCH=$architecture dpkg-shlibdeps -O \
        -e"$root/usr/bin/tolvane" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || { echo "no dependencies found for the $architecture program" >&2; exit 1; }
    sed -e "s/{{installed_size}}/$(installed_size "$root")/" -e "s/{{depends}}/$depends/" \
        "$build/$name/generated/control" >"$root/DEBIAN/control"
    chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    stamp "$root"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out/tolvane_${version}_$architecture.deb" >/dev/null
}

# Whether the cross compiler for a triple, and Debian's C and C++ libraries
# for its architecture (which dpkg-shlibdeps reads), are installed; if not,
# says why that CPU is left out.
can_cross() {
    local triple=$1 arch=$2 missing=()
    command -v "$triple-g++" >/dev/null || missing+=("g++-$triple")
    for library in libc6 libstdc++6 libgcc-s1; do
        dpkg -s "$library:$arch" >/dev/null 2>&1 || missing+=("$library:$arch")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "skipped the $arch packages: they need ${missing[*]} (dpkg --add-architecture $arch; apt-get install ${missing[*]})"
    return 1
}

linux linux
made() {
    echo "packages of version $version in build/packages:"
    (cd "$out" && sha256sum -- *)
}
if [ -n "$native" ]; then
    made
    exit 0
fi
mapfile -t cpus < <("$top/scripts/cpus.sh" name triple packages)
for cpu in "${cpus[@]}"; do
    read -r arch triple has_packages <<<"$cpu"
    # can_cross only tells; it stops nothing.
    # shellcheck disable=SC2310
    if [ "$has_packages" = yes ] && can_cross "$triple" "$arch"; then
        linux "$arch" --toolchain "$top/cmake/linux-cross.cmake" -DTOLVANE_CPU="$arch"
    fi
done

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    compile windows --toolchain "$top/cmake/mingw-w64-x86_64.cmake"
    tree=tolvane-$version-Windows-x86_64
    install_into windows "$build/windows/zip/$tree" /
    # Sorted, and without the extra fields that would record the building
    # user; each entry's time is the version's, in UTC.
    (cd "$build/windows/zip" && find "$tree" -print | sort | zip -X -D -q -9 "$out/$tree.zip" -@)
    # The installer, of the zip's files.
    if command -v wixl >/dev/null && command -v msibuild >/dev/null && command -v faketime >/dev/null; then
        "$top/scripts/windows-installer.sh" "$build/windows/zip/$tree" "$version" "$out/$tree.msi"
    else
        echo "skipped the Windows installer: it needs wixl, msitools and faketime (apt-get install wixl msitools faketime)"
    fi
else
    echo "skipped the Windows zip: it needs mingw-w64 (apt-get install g++-mingw-w64-x86-64-posix)"
fi

made
