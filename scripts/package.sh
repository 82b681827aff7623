#!/usr/bin/env bash
# Builds the release packages of the checked-out commit: the .deb and the
# .tar.gz for Linux, and the zip for Windows (with mingw-w64), and leaves them
# in build/packages/. Two runs on the same commit, in any folders, give the
# same packages byte for byte: every time in them is the last commit's.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# Whoever runs this, the archives hold the same times, names and modes.
export TZ=UTC LC_ALL=C
umask 022
# The folder this clone sits in must not reach the program.
export CXXFLAGS="${CXXFLAGS:-} -ffile-prefix-map=$top=."

build=$top/build/package
out=$top/build/packages
rm -rf "$build" "$out"
mkdir -p "$build" "$out"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# package NAME [CMAKE OPTIONS...]: configures, builds and packs one platform.
package() {
    local name=$1
    shift
    echo "== $name"
    cmake -S "$top" -B "$build/$name" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF "$@" >"$build/$name.log"
    cmake --build "$build/$name" -j2 >>"$build/$name.log"
    (cd "$build/$name" && cpack >>"$build/$name.log")
    find "$build/$name" -maxdepth 1 \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
        -exec cp {} "$out/" \;
}

package linux
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    package windows --toolchain "$top/cmake/mingw-w64-x86_64.cmake"
else
    echo "skipped the Windows zip: it needs mingw-w64 (apt-get install g++-mingw-w64-x86-64-posix)"
fi

echo "packages of $(git log -1 --format='%h, %cd' --date=short) in build/packages:"
(cd "$out" && sha256sum -- *)
