#!/usr/bin/env bash
# The one reader of cmake/cpus.txt: prints the named fields of every CPU in
# the list, one CPU to a line, in the order of the list. Everything that
# needs the CPUs (the cross toolchain, the test and package scripts, the
# package test and .ci/run) asks this, by the names of the fields.
#   scripts/cpus.sh FIELD...
# FIELD is one of: name triple processor qemu directly packages tests.
set -euo pipefail
list=$(dirname "$0")/../cmake/cpus.txt
names=(name triple processor qemu directly packages tests)

columns=()
for wanted in "$@"; do
    found=
    for i in "${!names[@]}"; do
        [ "${names[$i]}" != "$wanted" ] || found=$i
    done
    [ -n "$found" ] || { echo "cpus.sh: no field called $wanted; the fields are: ${names[*]}" >&2; exit 2; }
    columns+=("$found")
done
[ ${#columns[@]} -gt 0 ] || { echo "usage: scripts/cpus.sh FIELD... (${names[*]})" >&2; exit 2; }

while read -r -a cpu; do
    if [ ${#cpu[@]} = 0 ] || [ "${cpu[0]:0:1}" = "#" ]; then
        continue
    fi
    if [ ${#cpu[@]} != ${#names[@]} ]; then
        echo "cpus.sh: cmake/cpus.txt: a line of ${#cpu[@]} fields, not ${#names[@]}: ${cpu[*]}" >&2
        exit 1
    fi
    line=()
    for column in "${columns[@]}"; do
        line+=("${cpu[$column]}")
    done
    echo "${line[*]}"
done <"$list"
