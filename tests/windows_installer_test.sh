#!/usr/bin/env bash
# The Windows installer, as a user on a lab machine meets it, under Wine in a
# fresh prefix of this test's own: it installs for the user alone, without
# asking; the installed program converts a dump to the exact files; the
# Start menu holds the program and the page, and Send To the program; a
# newer version upgrades it, and an older one is refused with a message;
# removing it leaves nothing of Tolvane. The installers are built by
# scripts/windows-installer.sh from the program just built.
#   windows_installer_test.sh WINE PROGRAM.exe SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
wine=$1
exe=$(realpath "$2")
source_dir=$(realpath "$3")
for tool in wixl msibuild msiinfo faketime; do
    command -v "$tool" >/dev/null || skip "building the installer needs $tool (apt-get install wixl msitools faketime)"
done
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || skip "needs wineserver (apt-get install wine64)"

work=$(mktemp -d)
# A prefix of its own, and no entries of Wine's in this machine's menus.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/tree"
cp "$exe" "$work/tree/tolvane.exe"
cp "$source_dir/README.md" "$work/tree/"
cp "$source_dir/LICENSE" "$work/tree/LICENSE.txt"
echo "Notices." >"$work/tree/THIRD-PARTY-NOTICES.txt"
echo "<!DOCTYPE html><title>Tolvane</title>" >"$work/tree/tolvane.html"
for version in 1.2.3 1.3.0 1.2.9; do
    SOURCE_DATE_EPOCH=1765555200 "$source_dir/scripts/windows-installer.sh" "$work/tree" "$version" \
        "$work/tolvane-$version.msi"
done
"$wine" wineboot --init >/dev/null 2>&1

# For the user alone, and so with no administrator: no ALLUSERS, and the
# summary's word count tells Windows that it needs no elevation (8).
words=$(msiinfo suminfo "$work/tolvane-1.2.3.msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
if [ -z "$words" ] || (((words & 8) == 0)); then
    fail "the installer asks for an administrator: word count ${words:-none}"
fi
! grep -q '^ALLUSERS' <<<"$(msiinfo export "$work/tolvane-1.2.3.msi" Property)" || fail "the installer installs for all users"

user=$(id -un)
home="$WINEPREFIX/drive_c/users/$user"
installed="$home/AppData/Local/Programs/Tolvane"
start_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
send_to="$home/AppData/Roaming/Microsoft/Windows/SendTo"

# msiexec ARGUMENTS...: its status.
msiexec() {
    local status=0
    "$wine" msiexec "$@" /qn </dev/null >/dev/null 2>&1 || status=$?
    "$wineserver" -w
    echo "$status"
}

# The versions of Tolvane that Windows Installer has, one to a line.
products() {
    "$wine" reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' \
        | awk '/ProductName +REG_SZ +Tolvane$/ { tolvane = 1 } /^HKEY/ { tolvane = 0 }
               tolvane && / Version +REG_DWORD/ { print $3 }' | sort
}

status=$(msiexec /i "Z:${work//\//\\}\\tolvane-1.2.3.msi")
[ "$status" = 0 ] || fail "the installer did not install: status $status"
for file in tolvane.exe tolvane.html README.md LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    cmp -s "$installed/$file" "$work/tree/$file" || fail "$file is not in AppData\\Local\\Programs\\Tolvane"
done
now=$(products)
[ "$now" = 0x1020003 ] || fail "installed: $now"

# The installed program converts, as the one in the zip does.
printf '2008000a\n2009fffb\n01095020\n' >"$work/code.txt"
said=$("$wine" "C:\\users\\$user\\AppData\\Local\\Programs\\Tolvane\\tolvane.exe" "Z:${work//\//\\}\\code.txt" </dev/null | tr -d '\r') \
    || fail "the installed program: $said"
[ "$said" = Done. ] || fail "the installed program said: $said"
cmp -s "$work/code.txt.mem" <(printf '0a 00 08 20 \r\nfb ff 09 20 \r\n20 50 09 01 \r\n') || fail "the memory file"
cmp -s "$work/code.txt.coe" <(printf 'memory_initialization_radix=16;\r\nmemory_initialization_vector=\r\n2008000a,\r\n2009fffb,\r\n01095020;') \
    || fail "the coefficient file"

# The shortcuts lead to the installed files: a shortcut spells its target's
# path as the names of its folders, in UTF-16.
# leads_to SHORTCUT FILE WHERE: SHORTCUT leads to the installed FILE.
leads_to() {
    if [ ! -f "$1" ] || ! grep -qF "AppData/Local/Programs/Tolvane/$2/" <<<"$(strings -e l "$1" | tr '\n' /)"; then
        fail "$3 has no $(basename "$1" .lnk) that leads to the installed $2"
    fi
}
leads_to "$send_to/Tolvane.lnk" tolvane.exe "Send To"
leads_to "$start_menu/Tolvane.lnk" tolvane.exe "the Start menu"
leads_to "$start_menu/Tolvane in the browser.lnk" tolvane.html "the Start menu"
echo "installed for $user: the program converts; Start menu and Send To entries lead to it"

# A newer version takes the place of the older; an older one is refused.
status=$(msiexec /i "Z:${work//\//\\}\\tolvane-1.3.0.msi")
[ "$status" = 0 ] || fail "the newer installer did not install: status $status"
now=$(products)
[ "$now" = 0x1030000 ] || fail "after the upgrade: $now"
status=$(msiexec /i "Z:${work//\//\\}\\tolvane-1.2.9.msi")
[ "$status" != 0 ] || fail "an older installer went over the newer"
now=$(products)
[ "$now" = 0x1030000 ] || fail "after the older installer: $now"
# What Windows shows then (Wine's log leaves it out): the installer's own
# condition and its message.
conditions=$(msiinfo export "$work/tolvane-1.2.9.msi" LaunchCondition | tr -d '\r')
grep -qx $'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Tolvane is already installed. Uninstall it first to install this one.' \
    <<<"$conditions" \
    || fail "the installer has no message for an older version over a newer"
echo "1.3.0 upgraded 1.2.3; 1.2.9 was refused with status $status"

# Removed, it leaves nothing of Tolvane: no file, folder, shortcut or value.
status=$(msiexec /x "Z:${work//\//\\}\\tolvane-1.3.0.msi")
[ "$status" = 0 ] || fail "the installer did not remove it: status $status"
left=$(find "$WINEPREFIX" -iname '*tolvane*' | sed "s|$WINEPREFIX/||")
[ -z "$left" ] || fail "left after removal: $left"
[ ! -e "$home/AppData/Local/Programs" ] || fail "the Programs folder that it made is left"
! grep -qi tolvane "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" || fail "registry values of Tolvane are left"
now=$(products)
[ -z "$now" ] || fail "Windows Installer still has $now"
echo "removed: nothing of Tolvane is left in the prefix"
finish
