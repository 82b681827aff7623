#!/usr/bin/env bash
# The README's table of the tools that tests need names every Debian package
# that a skip can ask for: each skip that a tool is missing names its
# package as "apt-get install PACKAGE...", and each such package stands in
# the table's last column. A CPU's cross compiler is asked for by its
# triple, from cmake/cpus.txt, and its libraries by ARCH.
#   tool_table_test.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
cd "$1"

# The packages of the table: the words of its last column.
table=$(sed -n '/^| Tests | Tools | Debian packages |$/,/^$/p' README.md | awk -F'|' 'NR > 2 { print $4 }')
[ -n "$table" ] || { fail "no table of tools in README.md"; finish; }
read -r -a listed <<<"$(tr '`,\n' '   ' <<<"$table")"

# The packages that skips ask for, wherever a test or a stage may skip.
sources=()
for script in tests/*.sh; do
    [ "$script" = tests/tool_table_test.sh ] || sources+=("$script")
done
sources+=(tests/*.cpp tests/*.hpp tests/CMakeLists.txt tests/web/*.js web/CMakeLists.txt scripts/test.sh)
mapfile -t asked < <(grep -ohE 'apt-get install [^)"`'"'"']+' "${sources[@]}" | sed 's/^apt-get install //' | tr ' ' '\n' | sed '/^$/d' | sort -u)
[ ${#asked[@]} -gt 0 ] || { fail "no skip names a package"; finish; }
mapfile -t triples < <(scripts/cpus.sh triple)
declare -A in_table
for name in "${listed[@]}"; do
    in_table[$name]=yes
done

for package in "${asked[@]}"; do
    # A CPU's own libraries, as the table names them.
    package=${package//\$arch/ARCH}
    names=("$package")
    # shellcheck disable=SC2016 # the name as the skip spells it
    if [[ $package == *'$triple'* ]]; then
        names=()
        for triple in "${triples[@]}"; do
            names+=("${package//\$triple/$triple}")
        done
    fi
    for name in "${names[@]}"; do
        if [[ $name == *'$'* ]]; then
            fail "a skip asks for a package by a name this test cannot tell: $name"
        elif [ -z "${in_table[$name]:-}" ]; then
            fail "a skip asks for $name, which the README's table of tools does not name"
        else
            echo "ok: $name"
        fi
    done
done
finish
