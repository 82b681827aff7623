#!/usr/bin/env bash
# The Windows program's messages in a real console: Wine's, in a terminal run
# by tmux, read back from the screen. A path beyond ASCII shows as the user
# sees it in Explorer, and the program waits for a key after a failure.
#   wine_console_test.sh WINE PROGRAM.exe
set -euo pipefail
wine=$1
exe=$(realpath "$2")
. "$(dirname "$0")/script_support.sh"
command -v tmux >/dev/null || skip "reading the console needs tmux (apt-get install tmux)"
export WINEDEBUG=-all LANG=C.UTF-8
work=$(mktemp -d)
session=tolvane-console-$$
socket=$work/tmux.socket
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Übung/实验"
printf '2008000a\n2009fffb\n' >"$work/Übung/实验/prog ä.txt"
printf '2008000a \n' >"$work/Übung/实验/blank ä.txt"

# check NAME PATH MESSAGE STATUS: runs the program on PATH in a console and
# waits for MESSAGE on the screen (as long as a busy machine takes to start
# Wine, up to a quarter of an hour); after a failure presses Enter.
check() {
    local name=$1 path=$2 message=$3 expected_status=$4
    tmux -S "$socket" -u new-session -d -s "$session" -x 200 -y 10 \
        "cd '$work' && '$wine' '$exe' '$path'; echo \"status \$?\"; sleep 3600"
    local screen=""
    for _ in $(seq 9000); do
        screen=$(tmux -S "$socket" capture-pane -p -t "$session")
        grep -qF -- "$message" <<<"$screen" && break
        sleep 0.1
    done
    if [ "$expected_status" != 0 ]; then
        # The message stays until a key comes.
        sleep 1
        if grep -q '^status ' <<<"$(tmux -S "$socket" capture-pane -p -t "$session")"; then
            fail "$name: ended without waiting for a key"
        fi
        tmux -S "$socket" send-keys -t "$session" Enter
    fi
    for _ in $(seq 9000); do
        screen=$(tmux -S "$socket" capture-pane -p -t "$session")
        grep -q '^status ' <<<"$screen" && break
        sleep 0.1
    done
    tmux -S "$socket" kill-session -t "$session"
    if ! grep -qxF -- "$message" <<<"$screen" || ! grep -qx "status $expected_status" <<<"$screen"; then
        fail "$name: the console showed"
        printf '%s\n' "$screen" | sed '/^$/d'
    else
        echo "ok $name: $message"
    fi
}

check missing_dump 'Übung\实验\nowhere ö.txt' 'Failed to open "Übung\实验\nowhere ö.txt"!' 2
check converted 'Übung\实验\prog ä.txt' 'Done.' 0
check bad_line 'Übung\实验\blank ä.txt' 'Error in file! 9' 5
[ -s "$work/Übung/实验/prog ä.txt.mem" ] || fail "no memory file"
finish
