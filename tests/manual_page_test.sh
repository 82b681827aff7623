#!/usr/bin/env bash
# The manual page as man shows it on a console of 80 columns: its footer
# keeps the name, the date and the page apart, and the page tells the whole
# version, however long a snapshot's is.
#   manual_page_test.sh PAGE VERSION
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
page=$1
version=$2
command -v groff >/dev/null || skip "needs groff (apt-get install groff-base)"
shown=$(groff -man -Tascii -P-cbu -rLL=80n -rLT=80n "$page" 2>&1)
# Text printed over other text shows as backspaces (bold and underlined
# text does not, here).
! grep -q $'\b' <<<"$shown" || fail "text is printed over other text"
footer=$(grep -v '^ *$' <<<"$shown" | tail -n 1)
[[ $footer =~ ^Tolvane\ +[0-9]{4}-[0-9]{2}-[0-9]{2}\ +TOLVANE\(1\)$ ]] || fail "the footer is: $footer"
while IFS= read -r line; do
    [ ${#line} -le 80 ] || fail "a line of ${#line} columns: $line"
done <<<"$shown"
grep -qF "This page describes Tolvane $version." <<<"$shown" || fail "the page does not tell version $version"
echo "footer: $footer"
echo "version: $version"
[ ! -s "$failures_file" ] || printf '%s\n' "$shown"
finish
