#!/usr/bin/env bash
# quorvel.exe started the ways people start it on Windows, under Wine, which gives a program in
# a terminal a console window of its own. In a window of its own (double-clicked, a file dropped
# onto it) the program waits for a key after its lines; with its output or input redirected, in
# a console shared with cmd, or with no console at all, it prints just its lines and never waits.
# Each window is a tmux session, read with capture-pane and typed into with send-keys.
# windows_console_test.sh PROGRAM; Wine's prefix is the caller's (WINEPREFIX).
set -euo pipefail
program=$(realpath "$1")
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
socket=quorvel-console-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  printf 'FAIL: %s\n' "$*"
  exit 1
}

# The sample: 1000 bytes of 'B', then 600 bytes of 0xFF; and what fixing it gives.
make_sample() { { head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$work/game.gba"; }
{ head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero; } >"$work/fixed.gba"
lines='Opened game.gba for fixing...
Opened ROM size = 1600, 0MBIT
...
Removed 600 FFs from ROM'
banner='Quorvel v1 - remove all FFs at the end of a GBA rom file'
prompt='Press any key to close this window.'

# start NAME COMMAND: runs COMMAND (sh) in a new terminal window in $work; its exit status is
# written to NAME.status when it ends, and the window stays to be read.
start() {
  local name=$1
  shift
  rm -f "$work/$name.status"
  tmux -L "$socket" new-session -d -s "$name" -x 120 -y 40 -c "$work" "$*; echo \$? >$name.status; sleep 600"
}
# The window's text, without the blank lines below it.
window() { tmux -L "$socket" capture-pane -p -t "$1" | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }
# wait_until TEST...: up to 60 s.
wait_until() {
  local tries=600
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.1
  done
}
ended() { [ -s "$work/$1.status" ]; }
shows() { window "$1" | grep -qxF "$2"; }
expect_window() { # NAME EXPECTED
  local shown
  shown=$(window "$1")
  [ "$shown" = "$2" ] || fail "$1: the window shows
$shown
instead of
$2"
}
expect_status() { # NAME STATUS
  [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1: exit status $(cat "$work/$1.status"), not $2"
}
expect_fixed() { cmp -s "$work/fixed.gba" "$work/game.gba" || fail "$1: the image was not fixed"; }
report() { printf '%s: the window shows\n%s\n\n' "$1" "$(window "$1")"; }

# A window of its own: the lines, then the prompt, and it waits until a key is pressed.
# own_window NAME EXPECTED-WINDOW STATUS ARGUMENT...
own_window() {
  local name=$1 expected=$2 status=$3
  shift 3
  start "$name" wine "'$program'" "$@"
  wait_until shows "$name" "$prompt" || fail "$name: no prompt; the window shows
$(window "$name")"
  sleep 2
  ended "$name" && fail "$name: the program did not wait for a key"
  expect_window "$name" "$expected"
  tmux -L "$socket" send-keys -t "$name" q
  wait_until ended "$name" || fail "$name: a key did not end the program"
  expect_status "$name" "$status"
  report "$name"
}

make_sample
own_window dropped-file "$lines
$prompt" 0 game.gba
expect_fixed dropped-file

own_window double-clicked "$banner
To fix a ROM image, drop it onto quorvel.exe.
$prompt" 2

# Everywhere else: no wait, and exactly the lines. not_waiting NAME COMMAND
not_waiting() {
  local name=$1
  shift
  make_sample
  start "$name" "$@"
  wait_until ended "$name" || fail "$name: the program is waiting; the window shows
$(window "$name")"
  expect_status "$name" 0
  expect_fixed "$name"
}

not_waiting output-redirected wine "'$program'" game.gba ">out.txt"
expect_window output-redirected ""
[ "$(tr -d '\r' <"$work/out.txt")" = "$lines" ] || fail "output-redirected: standard output was
$(cat "$work/out.txt")"
cmp -s <(sed 's/$/\r/' <<<"$lines") "$work/out.txt" || fail "output-redirected: more than the lines, or not CR LF"
report output-redirected

not_waiting input-from-null wine "'$program'" game.gba "</dev/null"
expect_window input-from-null "$lines"
report input-from-null

windows_path=$(winepath -w "$program")
not_waiting shared-with-cmd wine cmd /c "'$windows_path'" game.gba
expect_window shared-with-cmd "$lines"
report shared-with-cmd

# cmd appending the program's output to the image itself: refused, with nothing written into it.
make_sample
cp "$work/game.gba" "$work/before.gba"
start appended-to-the-image wine cmd /c "'$windows_path'" game.gba "'>>'" game.gba
wait_until ended appended-to-the-image || fail "appended-to-the-image: the program is waiting"
expect_status appended-to-the-image 1
cmp -s "$work/before.gba" "$work/game.gba" || fail "appended-to-the-image: the image was changed"
echo "appended-to-the-image: exit status 1, the image untouched"

# No terminal and no console at all, as when started by a service or a scheduled task.
make_sample
(cd "$work" && setsid wine "$program" game.gba </dev/null >out.txt 2>&1) || fail "no-console: exit status $?"
cmp -s <(sed 's/$/\r/' <<<"$lines") "$work/out.txt" || fail "no-console: standard output was
$(cat "$work/out.txt")"
expect_fixed no-console
echo "no-console: exit status 0, standard output is just the lines"
