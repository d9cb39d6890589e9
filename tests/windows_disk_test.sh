#!/usr/bin/env bash
# quorvel.exe under Wine on disks made for the test: ext4 on a loop device whose backing file lies
# on a tmpfs. As root, in a mount namespace of its own, with a Wine server of its own in it (Wine's
# server is what opens files, so it must see the mounts).
#   store  the disk takes the write into the system's cache and fails to store it (its backing
#          tmpfs is full by then): the fix is done only once the run is stored, so the program
#          must say "cant write file" and exit with 1, not "Removed"
#   reads  the disk counts what is read from it (/sys/dev/block/MAJOR:MINOR/stat), mounted again
#          once the images are on it so that none of their bytes is in the cache: of each 16 MiB
#          image only the trailing run and at most the 1 MiB before it may be read
# windows_disk_test.sh PROGRAM store|reads; Wine's prefix is the caller's (WINEPREFIX). Exits 77
# (skipped) where the file systems can't be made.
set -euo pipefail
program=$(realpath "$1")
case=$2
if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting file systems needs root"
  exit 77
fi
if [ "${3:-}" != --in-namespace ]; then
  exec unshare --mount --propagation private bash "$0" "$1" "$2" --in-namespace
fi
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; umount -l "$work/disk" "$work/small" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  printf 'FAIL: %s\n' "$*"
  exit 1
}

# make_disk TMPFS-SIZE DISK-SIZE MKFS-OPTION...: the disk, mounted at $work/disk.
make_disk() {
  local room=$1 size=$2
  shift 2
  mkdir "$work/small" "$work/disk"
  mount -t tmpfs -o "size=$room" tmpfs "$work/small"
  truncate -s "$size" "$work/small/disk.img"
  if ! mkfs.ext4 -q -F "$@" "$work/small/disk.img" >/dev/null 2>&1; then
    echo "skipped: mkfs.ext4 (e2fsprogs) is not here"
    exit 77
  fi
  if ! mount -o loop "$work/small/disk.img" "$work/disk" 2>/dev/null; then
    echo "skipped: no loop device to be had here"
    exit 77
  fi
}

# A server of this namespace's own, for a copy of the prefix: the caller's runs outside it.
start_wine_server() {
  cp -a "${WINEPREFIX:-$HOME/.wine}" "$work/prefix"
  export WINEPREFIX=$work/prefix
  mkdir -p "/tmp/.wine-$(id -u)"
  mount -t tmpfs tmpfs "/tmp/.wine-$(id -u)"
  wineserver -p
  wine cmd /c exit 0 >/dev/null 2>&1 || true
}

# fix NAME: the program on $work/disk/NAME; its standard output in $work/out.txt, its status in
# $status.
fix() {
  status=0
  (cd "$work/disk" && wine "$program" "$1" </dev/null >"$work/out.txt" 2>/dev/null) || status=$?
}

# image NAME BODY RUN: BODY bytes with no 0xFF, then RUN bytes of 0xFF.
image() {
  { head -c "$2" /dev/zero | tr '\0' 'B'; head -c "$3" /dev/zero | tr '\0' '\377'; } >"$work/disk/$1"
}

# Bytes read so far from the disk, as the disk counts them.
bytes_read() {
  local device
  device=$(stat -c '%Hd:%Ld' "$work/disk")
  awk '{ printf "%.0f\n", $3 * 512 }' "/sys/dev/block/$device/stat"
}

case $case in
  store)
    make_disk 8m 64M -O ^has_journal -E lazy_itable_init=0
    start_wine_server
    # The backing store is filled first, and then the image is written: it is in the cache only.
    dd if=/dev/zero of="$work/small/filler" bs=64k 2>/dev/null || true
    image game.gba 1000 600
    fix game.gba
    expected=$(printf 'Opened game.gba for fixing...\r\nOpened ROM size = 1600, 0MBIT\r\n...\r\ncant write file game.gba\r')
    if [ "$status" != 1 ] || [ "$(cat "$work/out.txt")" != "$expected" ]; then
      fail "exit status $status, standard output
$(tr -d '\r' <"$work/out.txt")"
    fi
    echo "a fix the disk could not store: cant write file, exit status 1"
    ;;
  reads)
    make_disk 96m 88M -E lazy_itable_init=0,lazy_journal_init=0
    start_wine_server
    mib=1048576
    # NAME BODY RUN, and the lines after the size line.
    images=("fixed.gba $((16 * mib)) 0" "short-run.gba $((16 * mib - 600)) 600" "long-run.gba $((5 * mib)) $((11 * mib))")
    for shape in "${images[@]}"; do
      read -r name body run <<<"$shape"
      image "$name" "$body" "$run"
    done
    umount "$work/disk"
    mount -o loop "$work/small/disk.img" "$work/disk"
    for shape in "${images[@]}"; do
      read -r name body run <<<"$shape"
      before=$(bytes_read)
      fix "$name"
      read_now=$(($(bytes_read) - before))
      if [ "$run" = 0 ]; then
        outcome=$'\nNothing changed, file is ok'
      else
        outcome=$(printf '%*s' $(((run + 255) / 256)) '' | tr ' ' .)$'\n'"Removed $run FFs from ROM"
      fi
      expected="Opened $name for fixing..."$'\n'"Opened ROM size = 16777216, 128MBIT"$'\n'"$outcome"
      if [ "$status" != 0 ] || [ "$(tr -d '\r' <"$work/out.txt")" != "$expected" ]; then
        fail "$name: exit status $status, standard output
$(tr -d '\r' <"$work/out.txt" | cut -c 1-100)"
      fi
      cmp -s <(head -c "$body" /dev/zero | tr '\0' 'B'; head -c "$run" /dev/zero) "$work/disk/$name" ||
        fail "$name: not fixed as it should be"
      ((read_now <= run + mib)) || fail "$name: $read_now bytes read from the disk, more than its run of $run and 1 MiB"
      echo "$name: fixed, $read_now bytes read from the disk for a run of $run"
    done
    ;;
  *)
    fail "no case '$case': store or reads"
    ;;
esac
