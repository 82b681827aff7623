#!/usr/bin/env bash
# What the Windows program carries, read from tolvane.exe itself.
#   windows_program_test.sh CHECK OBJDUMP PROGRAM SOURCE_DIR VERSION
# CHECK is one of:
#   imports     it imports nothing but Windows' own DLLs, so it runs from a
#               plain folder or a zip;
#   protection  ASLR with high-entropy addresses, and DEP;
#   resources   its icon, its manifest and its version information.
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
check=$1
objdump=$2
exe=$3
source_dir=$4
version=$5

case $check in
imports)
    imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    echo "imports: ${imports//$'\n'/ }"
    for dll in $imports; do
        case "${dll,,}" in
            kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
            *) fail "not one of Windows' own DLLs: $dll" ;;
        esac
    done
    ;;
protection)
    header=$("$objdump" -p "$exe")
    for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
        grep -qw "$flag" <<<"$header" || fail "DllCharacteristics lacks $flag"
    done
    # Randomised addresses need the relocations to move the program.
    { grep -q '^Entry 5 .* Base Relocation Directory' <<<"$header" \
        && ! grep -q '^Entry 5 0000000000000000 00000000' <<<"$header"; } \
        || fail "no base relocations"
    echo "ASLR, high-entropy addresses and DEP are on"
    ;;
resources)
    command -v wrestool >/dev/null || skip "reading the resources needs wrestool (apt-get install icoutils)"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The version information is UTF-16; each string on a line of its own.
    wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 \
        | tr -c '[:print:]' '\n' | grep -v '^$' >"$work/version" || true
    copyright=$(grep -m1 '^Copyright ' "$source_dir/LICENSE")
    for pair in "ProductName=Tolvane" "FileVersion=$version" "ProductVersion=$version" \
        "LegalCopyright=$copyright" "OriginalFilename=tolvane.exe"; do
        grep -qxF -A1 "${pair%%=*}" "$work/version" || fail "no ${pair%%=*} in the version information"
        [ "$(grep -xF -A1 "${pair%%=*}" "$work/version" | tail -n 1)" = "${pair#*=}" ] \
            || fail "${pair%%=*} is not '${pair#*=}'"
    done
    grep -qx "FileDescription" "$work/version" || fail "no FileDescription"

    wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest"
    grep -q 'level="asInvoker"' "$work/manifest" || fail "the manifest does not run as invoker"
    grep -q '<longPathAware[^>]*>true</longPathAware>' "$work/manifest" \
        || fail "the manifest is not long-path aware"
    [ "$(grep -c '<supportedOS Id=' "$work/manifest")" = 5 ] \
        || fail "the manifest does not name Windows Vista to 11"

    wrestool -x --type=14 -o "$work/icon.ico" "$exe"
    [ "$(icotool -l "$work/icon.ico")" = "$(icotool -l "$source_dir/packaging/windows/tolvane.ico")" ] \
        || fail "the icon is not the project's"
    echo "icon, manifest and version $version are in place"
    ;;
*)
    fail "no such check: $check"
    ;;
esac
finish
