#!/usr/bin/env bash
# Files numbered beyond 2^32, as XFS, btrfs and NFS number them: the program
# tells an output that leads to the dump from a new one, refuses a folder as
# the dump, and converts as anywhere else. On a 32-bit machine without the
# 64-bit forms of stat this fails; the program must then refuse rather than
# risk the dump. Makes an XFS image large enough to number its files so,
# sparse, and mounts it; that needs root.
#   large_inode_test.sh PROGRAM
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
program_command "$1"
[ "$(id -u)" = 0 ] || skip "mounting a file system image needs root"
command -v mkfs.xfs >/dev/null || skip "needs mkfs.xfs (apt-get install xfsprogs)"
work=$(mktemp -d)
mounted=
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    cd /
    [ -z "$mounted" ] || umount "$work/fs"
    rm -rf "$work"
}
trap cleanup EXIT
truncate -s 4T "$work/image"
mkfs.xfs -q -f -l size=64m "$work/image"
mkdir "$work/fs"
mount -o loop,inode64 "$work/image" "$work/fs" 2>/dev/null || skip "this machine cannot mount an XFS image"
mounted=yes

# New folders go to the file system's parts in turn; those of the third part
# on are numbered beyond 2^32.
place=
for n in 1 2 3 4; do
    mkdir "$work/fs/$n"
    if [ "$(stat -c %i "$work/fs/$n")" -gt 4294967296 ]; then
        place=$work/fs/$n
        break
    fi
done
if [ -z "$place" ]; then
    fail "no folder numbered beyond 2^32"
    finish
fi
cd "$place"
words='2008000a
2009fffb
01095020
'

# run ARGUMENT STATUS MESSAGE: the program's status and message.
run() {
    local status=0 said
    said=$("${program[@]}" "$1" </dev/null) || status=$?
    if [ "$status" != "$2" ] || [ "$said" != "$3" ]; then
        fail "$1: status $status, said: $said (expected $2: $3)"
    fi
}

printf %s "$words" >linked
ln linked linked.mem
echo "the dump is numbered $(stat -c %i linked)"
run linked 3 'Failed to open "linked.mem"!'
[ "$(cat linked)" = "$(printf %s "$words")" ] || fail "the dump was changed"
[ ! -e linked.coe ] || fail "linked.coe was made"

mkdir folder
run folder 2 'Failed to open "folder"!'
{ [ ! -e folder.mem ] && [ ! -e folder.coe ]; } || fail "a folder as the dump left outputs"

printf %s "$words" >code.txt
run code.txt 0 'Done.'
[ "$(cat code.txt.mem)" = "$(printf '0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 ')" ] || fail "code.txt.mem"
echo "numbered beyond 2^32: an output that is the dump refused, a folder refused, a dump converted"
finish
