#!/usr/bin/env bash
# quorvel.exe under Wine on a disk that takes the write into the system's cache and fails to
# store it: ext4 on a loop device whose backing file, sparse, lies on a tmpfs that is full by
# then. The fix is done only once the run is stored, so the program must say "cant write file"
# and exit with 1, not "Removed". As root, in a mount namespace of its own, with a Wine server of
# its own in it (Wine's server is what opens files, so it must see the mounts).
# windows_store_test.sh PROGRAM; Wine's prefix is the caller's (WINEPREFIX). Exits 77 (skipped)
# where the file systems can't be made.
set -euo pipefail
program=$(realpath "$1")
if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting file systems needs root"
  exit 77
fi
if [ "${2:-}" != --in-namespace ]; then
  exec unshare --mount --propagation private bash "$0" "$1" --in-namespace
fi
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; umount -l "$work/disk" "$work/small" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/small" "$work/disk"
mount -t tmpfs -o size=8m tmpfs "$work/small"
truncate -s 64M "$work/small/disk.img"
if ! mkfs.ext4 -q -F -O ^has_journal -E lazy_itable_init=0 "$work/small/disk.img" >/dev/null 2>&1; then
  echo "skipped: mkfs.ext4 (e2fsprogs) is not here"
  exit 77
fi
if ! mount -o loop "$work/small/disk.img" "$work/disk" 2>/dev/null; then
  echo "skipped: no loop device to be had here"
  exit 77
fi
# A server of this namespace's own, for a copy of the prefix: the caller's runs outside it.
cp -a "${WINEPREFIX:-$HOME/.wine}" "$work/prefix"
export WINEPREFIX=$work/prefix
mkdir -p "/tmp/.wine-$(id -u)"
mount -t tmpfs tmpfs "/tmp/.wine-$(id -u)"
wineserver -p
wine cmd /c exit 0 >/dev/null 2>&1 || true

# The backing store is filled first, and then the image is written: it is in the cache only.
dd if=/dev/zero of="$work/small/filler" bs=64k 2>/dev/null || true
{ head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$work/disk/game.gba"
status=0
(cd "$work/disk" && wine "$program" game.gba </dev/null >"$work/out.txt" 2>/dev/null) || status=$?
expected=$(printf 'Opened game.gba for fixing...\r\nOpened ROM size = 1600, 0MBIT\r\n...\r\ncant write file game.gba\r')
if [ "$status" != 1 ] || [ "$(cat "$work/out.txt")" != "$expected" ]; then
  printf 'FAIL: exit status %s, standard output\n%s\n' "$status" "$(tr -d '\r' <"$work/out.txt")"
  exit 1
fi
echo "a fix the disk could not store: cant write file, exit status 1"
