#!/usr/bin/env bash
# quorvel.exe started the ways people start it on Windows, under Wine, which gives a program in
# a terminal a console window of its own. In a window of its own (double-clicked, files dropped
# onto it) the program fixes each file in turn, says why one could not be, shows every name as it
# is, and waits for a key; with its output or input redirected, in a console shared with cmd, with
# no console at all, or started by a front-end with no window to be seen, it fixes the first file
# only, prints just its lines and never waits. Each window is a tmux session, read with
# capture-pane and typed into with send-keys. A FIFO is refused without being opened, output
# appended to the image itself is refused, and another file renamed over the image while it is
# read is cant read file.
# windows_console_test.sh PROGRAM LAUNCHER; Wine's prefix is the caller's (WINEPREFIX).
set -euo pipefail
program=$(realpath "$1")
launcher=$(realpath "$2")
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
socket=quorvel-console-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -d "$work/shown-prefix" ]; then
    WINEPREFIX=$work/shown-prefix wineserver -k 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  printf 'FAIL: %s\n' "$*"
  exit 1
}

# The sample: 1000 bytes of 'B', then 600 bytes of 0xFF; and what fixing it gives.
sample() { { head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$work/$1"; }
make_sample() { sample game.gba; }
{ head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero; } >"$work/fixed.gba"
lines_for() { printf 'Opened %s for fixing...\nOpened ROM size = 1600, 0MBIT\n...\nRemoved 600 FFs from ROM' "$1"; }
lines=$(lines_for game.gba)
# Lines as Windows ends them on a file or a pipe.
in_crlf() { while IFS= read -r line; do printf '%s\r\n' "$line"; done; }
banner='Quorvel v1 - remove all FFs at the end of a GBA rom file'
prompt='Press any key to close this window.'

# start NAME COMMAND: runs COMMAND (sh) in a new terminal window in $work; its exit status is
# written to NAME.status when it ends, and the window stays to be read.
start() {
  local name=$1
  shift
  rm -f "$work/$name.status"
  tmux -L "$socket" new-session -d -s "$name" -x 120 -y 40 -c "$work" "$*; echo \$? >'$work/$name.status'; sleep 600"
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
expect_fixed() { # NAME [FILE]
  cmp -s "$work/fixed.gba" "$work/${2:-game.gba}" || fail "$1: ${2:-game.gba} was not fixed"
}
expect_untouched() { # NAME FILE
  local sample_bytes
  sample_bytes=$(mktemp -p "$work")
  { head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$sample_bytes"
  cmp -s "$sample_bytes" "$work/$2" || fail "$1: $2 was changed"
}
report() { printf '%s: the window shows\n%s\n\n' "$1" "$(window "$1")"; }

# A window of its own: the lines, then the prompt, and it waits until a key is pressed.
# own_window NAME EXPECTED-WINDOW STATUS ARGUMENT...
own_window() {
  local name=$1 expected=$2 status=$3
  shift 3
  own_window_started "$name" "$expected" "$status" "wine '$program'" "$@"
}
# own_window_started NAME EXPECTED-WINDOW STATUS COMMAND ARGUMENT...: the same, started by COMMAND.
own_window_started() {
  local name=$1 expected=$2 status=$3 command=$4
  shift 4
  start "$name" "$command" "$@"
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

# Several files dropped at once: each in turn, in path order, an empty line between them, why one
# could not be fixed, and how many were.
make_sample
{ head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero; } >"$work/clean.gba"
own_window three-dropped "Opened clean.gba for fixing...
Opened ROM size = 1600, 0MBIT

Nothing changed, file is ok

$lines

cant open file missing.gba
Why: it isn't there.

2 of 3 files fixed or already ok.
Not fixed: missing.gba
Why: it isn't there.
$prompt" 1 game.gba clean.gba missing.gba
expect_fixed three-dropped

# Of several files dropped at once, and in dropped folders, only ROM images are fixed, in path
# order; the other files are never opened, and the closing lines name them and each image not
# fixed. A save of erased flash ends in 0xFF like an image.
save() { { head -c 4096 /dev/zero | tr '\0' 'S'; head -c 61440 /dev/zero | tr '\0' '\377'; } >"$work/$1"; }
expect_save_untouched() { # NAME FILE
  cmp -s <({ head -c 4096 /dev/zero | tr '\0' 'S'; head -c 61440 /dev/zero | tr '\0' '\377'; }) "$work/$2" ||
    fail "$1: the save $2 was changed"
}
make_sample
save game.sav
own_window image-and-save "$lines

1 of 1 files fixed or already ok.
Left alone, not a ROM image (.gba): game.sav
$prompt" 0 game.sav game.gba
expect_fixed image-and-save
expect_save_untouched image-and-save game.sav

mkdir -p "$work/roms/sub" "$work/roms/b"
sample roms/a.gba
sample roms/sub/B.GBA
sample roms/b/c.gba
save roms/sub/save.sav
echo notes >"$work/roms/notes.txt"
chmod 444 "$work/roms/b/c.gba"
own_window folder-dropped "$(lines_for 'roms\a.gba')

cant open file roms\b\c.gba
Why: the file is read-only.

$(lines_for 'roms\sub\B.GBA')

2 of 3 files fixed or already ok.
Left alone, not a ROM image (.gba): roms\notes.txt
Left alone, not a ROM image (.gba): roms\sub\save.sav
Not fixed: roms\b\c.gba
Why: the file is read-only.
$prompt" 1 roms
expect_fixed folder-dropped roms/a.gba
expect_fixed folder-dropped roms/sub/B.GBA
expect_untouched folder-dropped roms/b/c.gba
expect_save_untouched folder-dropped roms/sub/save.sav

# A folder holding a link to itself is walked once, and one holding a link to another folder does
# not lead there; two folders and files mix, all in path order; a file that is not there is named
# with why; more than six others are counted.
mkdir -p "$work/loop" "$work/more"
sample loop/x.gba
ln -s . "$work/loop/self"
ln -s "$work/roms" "$work/loop/elsewhere"
sample more/y.gba
sample z.gba
for n in 1 2 3 4 5 6 7; do echo "$n" >"$work/more/note$n.txt"; done
own_window folders-and-files "$(lines_for 'loop\x.gba')

$(lines_for 'more\y.gba')

cant open file none.gba
Why: it isn't there.

$(lines_for z.gba)

3 of 4 files fixed or already ok.
Left alone, not a ROM image (.gba): more\note1.txt
Left alone, not a ROM image (.gba): more\note2.txt
Left alone, not a ROM image (.gba): more\note3.txt
Left alone, not a ROM image (.gba): more\note4.txt
Left alone, not a ROM image (.gba): more\note5.txt
Left alone too: 2 more files that are not ROM images.
Not fixed: none.gba
Why: it isn't there.
$prompt" 1 z.gba more none.gba loop
expect_fixed folders-and-files loop/x.gba
expect_fixed folders-and-files more/y.gba
expect_fixed folders-and-files z.gba

# The table of several files given at once that the page's tests run too: the same files fixed,
# in the same order, and the same left alone named. Each case in a folder of its own, every file
# in it the sample image.
table=$(dirname "$0")/selections.txt
trim() {
  local text=$1
  text=${text#"${text%%[! ]*}"}
  printf '%s' "${text%"${text##*[! ]}"}"
}
case_number=0
while IFS='|' read -r what files fixed named more; do
  case_number=$((case_number + 1))
  folder=selection-$case_number
  given=()
  IFS=';' read -ra paths <<<"$(trim "$files")"
  for path in "${paths[@]}"; do
    top=${path%%/*}
    [[ " ${given[*]} " == *" '$top' "* ]] || given+=("'$top'")
    if [[ $path == */ ]]; then mkdir -p "$work/$folder/$path"; else mkdir -p "$(dirname "$work/$folder/$path")"; sample "$folder/$path"; fi
  done
  IFS=';' read -ra fixed_paths <<<"$(trim "$fixed")"
  IFS=';' read -ra named_paths <<<"$(trim "$named")"
  more=$(trim "$more")
  expected=""
  for path in "${fixed_paths[@]}"; do
    [ -z "$expected" ] || expected+=$'\n\n'
    expected+=$(lines_for "${path//\//\\}")
  done
  if ((${#given[@]} > 1)) || [[ ${paths[0]} == */* ]]; then
    [ -z "$expected" ] || expected+=$'\n\n'
    expected+="${#fixed_paths[@]} of ${#fixed_paths[@]} files fixed or already ok."
    for path in "${named_paths[@]}"; do expected+=$'\n'"Left alone, not a ROM image (.gba): ${path//\//\\}"; done
    ((more == 0)) || expected+=$'\n'"Left alone too: $more more files that are not ROM images."
  fi
  echo "selection $case_number: $(trim "$what")"
  own_window_started "$folder" "$expected
$prompt" 0 "cd '$folder' && wine '$program'" "${given[@]}"
done < <(grep -v '^#' "$table")

# A file named twice, in another letter case, and reached through its folder too, is fixed and
# counted once, where it first came.
mkdir -p "$work/dup/a"
sample dup/a/x.gba
own_window named-twice "$(lines_for 'dup\a\x.gba')

1 of 1 files fixed or already ok.
$prompt" 0 "'dup\a'" "'dup\a\x.gba'" "'DUP\A\X.GBA'"
expect_fixed named-twice dup/a/x.gba

# Names that differ only in letter case are two files where the folder holds both (a folder of
# NTFS made case-sensitive, a Samba share, Wine): each is fixed and counted, and one named again
# is still the file it names. A folder and a link to it, dropped together, lead to the same file
# twice: it is fixed and counted once.
mkdir -p "$work/cases"
sample cases/a.gba
sample cases/A.gba
own_window letter-case "$(lines_for 'cases\A.gba')

$(lines_for 'cases\a.gba')

2 of 2 files fixed or already ok.
$prompt" 0 cases "'cases\a.gba'"
expect_fixed letter-case cases/a.gba
expect_fixed letter-case cases/A.gba
mkdir -p "$work/linked"
make_sample
mv "$work/game.gba" "$work/linked/game.gba"
ln -s linked "$work/link"
own_window folder-and-link "$(lines_for 'linked\game.gba')

1 of 1 files fixed or already ok.
$prompt" 0 linked link
expect_fixed folder-and-link linked/game.gba

# A folder that can't be listed is named, with why, and the run is not a success: what is in it
# was never seen. Wine run by root lists any folder, so these run as an ordinary user, with a
# copy of the prefix and of the program of their own.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  user_home=$work/user
  mkdir -p "$user_home"
  cp -a "${WINEPREFIX:-$HOME/.wine}" "$user_home/prefix"
  # Where the root's Wine server is: the user's starts one of its own.
  rm -f "$user_home/prefix/wineserver"
  cp "$program" "$user_home/quorvel.exe"
  mkdir -p "$work/closed-roms/closed"
  sample closed-roms/a.gba
  sample closed-roms/closed/c.gba
  sample closed-roms/closed/d.gba
  chown -R nobody:nogroup "$user_home" "$work/closed-roms"
  chmod 755 "$work"
  chmod 000 "$work/closed-roms/closed"
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME='$user_home' WINEPREFIX='$user_home/prefix'"
  own_window_as_user() { # NAME EXPECTED-WINDOW STATUS ARGUMENT...
    local name=$1 expected=$2 status=$3
    shift 3
    own_window_started "$name" "$expected" "$status" "$as_user wine '$user_home/quorvel.exe'" "$@"
  }
  own_window_as_user closed-inside "$(lines_for 'closed-roms\a.gba')

1 of 1 files fixed or already ok.
Not looked into: closed-roms\closed
Why: access to it is denied.
$prompt" 1 "'closed-roms'"
  expect_fixed closed-inside closed-roms/a.gba
  own_window_as_user closed-alone "0 of 0 files fixed or already ok.
Not looked into: closed-roms\closed
Why: access to it is denied.
$prompt" 1 "'closed-roms\closed'"
  chmod 755 "$work/closed-roms/closed"
  expect_untouched closed-alone closed-roms/closed/c.gba
  expect_untouched closed-alone closed-roms/closed/d.gba
  sh -c "$as_user wineserver -k" 2>/dev/null || true
else
  echo "closed-inside, closed-alone: skipped, since they need root to run as an ordinary user (setpriv)"
fi

# An empty name names nothing.
own_window empty-name "cant open file
Why: it isn't there.
$prompt" 1 "''"

# In a console it shares, a folder is a file it can't open, as anywhere but its own window.
start folder-in-cmd wine cmd /c "'$(winepath -w "$program")'" roms
wait_until ended folder-in-cmd || fail "folder-in-cmd: the program is waiting"
expect_status folder-in-cmd 1
expect_window folder-in-cmd "cant open file roms"
report folder-in-cmd

# Names outside ASCII, as the window shows them.
sample 'Pokémon Émeraude (FR).gba'
sample 'ポケット.gba'
own_window names "$(lines_for 'Pokémon Émeraude (FR).gba')

$(lines_for 'ポケット.gba')

2 of 2 files fixed or already ok.
$prompt" 0 "'Pokémon Émeraude (FR).gba'" 'ポケット.gba'
expect_fixed names 'Pokémon Émeraude (FR).gba'
expect_fixed names 'ポケット.gba'

# Why a file could not be fixed, in the window only.
sample read-only.gba
chmod 444 "$work/read-only.gba"
own_window read-only "cant open file read-only.gba
Why: the file is read-only.
$prompt" 1 read-only.gba
expect_untouched read-only read-only.gba
# A folder dropped on its own stands for the ROM images in it, however it is named.
mkdir "$work/a folder.gba"
own_window empty-folder "0 of 0 files fixed or already ok.
$prompt" 0 "'a folder.gba'"

# Everywhere else: no wait, and exactly the first file's lines, with the second file untouched.
# not_waiting NAME COMMAND
not_waiting() {
  local name=$1
  shift
  make_sample
  sample second.gba
  start "$name" "$@"
  wait_until ended "$name" || fail "$name: the program is waiting; the window shows
$(window "$name")"
  expect_status "$name" 0
  expect_fixed "$name"
  expect_untouched "$name" second.gba
}

not_waiting output-redirected wine "'$program'" game.gba second.gba ">out.txt"
expect_window output-redirected ""
[ "$(tr -d '\r' <"$work/out.txt")" = "$lines" ] || fail "output-redirected: standard output was
$(cat "$work/out.txt")"
cmp -s <(in_crlf <<<"$lines") "$work/out.txt" || fail "output-redirected: more than the lines, or not CR LF"
report output-redirected

not_waiting input-from-null wine "'$program'" game.gba second.gba "</dev/null"
expect_window input-from-null "$lines"
report input-from-null

windows_path=$(winepath -w "$program")
not_waiting shared-with-cmd wine cmd /c "'$windows_path'" game.gba second.gba
expect_window shared-with-cmd "$lines"
report shared-with-cmd

# Started as front-ends and task runners start it: with CREATE_NO_WINDOW its console has no
# window; hidden, its window is not shown. Either way it must end by itself (the launcher gives
# it 10 s).
not_waiting no-window wine "'$launcher'" no-window "'$windows_path'" game.gba second.gba
echo "no-window: ended by itself with status 0, the image fixed"
# Wine gives a hidden console a window only with a display, from a server of its own.
if command -v xvfb-run >/dev/null; then
  cp -a "${WINEPREFIX:-$HOME/.wine}" "$work/shown-prefix"
  not_waiting hidden env WINEPREFIX="$work/shown-prefix" xvfb-run -a wine "'$launcher'" hidden "'$windows_path'" \
    game.gba second.gba
  echo "hidden: ended by itself with status 0, the image fixed"
else
  echo "hidden: skipped, since xvfb-run is not here to give Wine a display"
fi

# cmd appending the program's output to the image itself: refused, with nothing written into it.
make_sample
start appended-to-the-image wine cmd /c "'$windows_path'" game.gba "'>>'" game.gba
wait_until ended appended-to-the-image || fail "appended-to-the-image: the program is waiting"
expect_status appended-to-the-image 1
expect_untouched appended-to-the-image game.gba
echo "appended-to-the-image: exit status 1, the image untouched"

# No terminal and no console at all, as when started by a service or a scheduled task.
make_sample
(cd "$work" && setsid wine "$program" game.gba </dev/null >out.txt 2>&1) || fail "no-console: exit status $?"
cmp -s <(in_crlf <<<"$lines") "$work/out.txt" || fail "no-console: standard output was
$(cat "$work/out.txt")"
expect_fixed no-console
echo "no-console: exit status 0, standard output is just the lines"

# Another file renamed over the image while the program reads it (editors and sync tools save so;
# on Windows' own disks the program's handle keeps other programs from it, but not a Samba server's
# own, nor Linux programs beside Wine): cant read file, with nothing written into the file it had
# open (a hard link keeps it) nor into the one now at the path. strace holds up each of the
# program's reads of the file by 0.3 s, until the name no longer leads to it: the rename, 2 s after
# the file was first read, comes after the program opened it and before it has read all of it.
if command -v strace >/dev/null && command -v inotifywait >/dev/null; then
  ffs=$((16 * 1024 * 1024))
  head -c "$ffs" /dev/zero | tr '\0' '\377' >"$work/all-FF.bin"
  for replacement in 'a copy' 'other bytes of its size' 'a shorter file'; do
    cp "$work/all-FF.bin" "$work/r.gba"
    ln -f "$work/r.gba" "$work/opened"
    case $replacement in
      'a copy') cp -p "$work/r.gba" "$work/saved.tmp" ;;
      'other bytes'*) { head -c $((ffs - 600)) /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$work/saved.tmp" ;;
      *) sample saved.tmp ;;
    esac
    cp -p "$work/saved.tmp" "$work/renamed-over"
    rm -f "$work/watch"
    (inotifywait -e access "$work/r.gba" >/dev/null 2>"$work/watch" && sleep 2 && mv "$work/saved.tmp" "$work/r.gba") &
    renamer=$!
    wait_until grep -q 'Watches established' "$work/watch" || fail "renamed over: inotifywait is not watching"
    status=0
    (cd "$work" && setsid strace -f --seccomp-bpf -qq -o /dev/null -P "$work/r.gba" -e trace=pread64 \
      -e inject=pread64:delay_exit=300000 wine "$program" r.gba </dev/null >out.txt 2>/dev/null) || status=$?
    wait "$renamer" || fail "$replacement renamed over: the rename failed"
    [ "$(tr -d '\r' <"$work/out.txt")" = "Opened r.gba for fixing...
cant read file r.gba" ] || fail "$replacement renamed over: standard output was
$(cat "$work/out.txt")"
    [ "$status" = 1 ] || fail "$replacement renamed over: exit status $status, not 1"
    cmp -s "$work/renamed-over" "$work/r.gba" || fail "$replacement renamed over: the file at the path was changed"
    cmp -s "$work/all-FF.bin" "$work/opened" || fail "$replacement renamed over: the file it had open was written"
    echo "$replacement renamed over the image: cant read file, exit status 1, nothing written"
  done
else
  echo "renamed over: skipped, since strace or inotifywait is not here"
fi

# A FIFO is refused without being opened: a writer waiting on it would be let through, and what
# it wrote lost.
mkfifo "$work/pipe.gba"
if command -v inotifywait >/dev/null; then
  inotifywait -m -q -e open --format %e "$work/pipe.gba" >"$work/opens" 2>/dev/null &
  watcher=$!
  sleep 0.5
fi
status=0
(cd "$work" && setsid wine "$program" pipe.gba </dev/null >out.txt 2>&1) || status=$?
[ "$status" = 1 ] || fail "fifo: exit status $status, not 1"
[ "$(tr -d '\r' <"$work/out.txt")" = "cant open file pipe.gba" ] || fail "fifo: standard output was
$(cat "$work/out.txt")"
if [ -n "${watcher:-}" ]; then
  sleep 0.5
  kill "$watcher"
  [ ! -s "$work/opens" ] || fail "fifo: the FIFO was opened"
  echo "fifo: cant open file, exit status 1, never opened"
else
  echo "fifo: cant open file, exit status 1 (inotifywait is not here to see whether it was opened)"
fi
