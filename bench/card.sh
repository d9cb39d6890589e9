# shellcheck shell=bash
# A slow SD card for the benchmarks, sourced by bench/run and bench/web (as root, in a mount
# namespace of their own): ext4 on a loop device that reads its backing file (on this machine's
# disk) with direct I/O, so that the system's cache of that file plays no part, and whose reads are
# throttled to what a card gives in a USB 2 reader by the blkio cgroup (cgroup v1) or io.max
# (cgroup v2). Only processes started with card_run are throttled.
#   card_make FOLDER BACKING SIZE   makes the card and mounts it at FOLDER
#   card_remount                    mounts it again, so that nothing of it is in the cache
#   card_run COMMAND...             runs COMMAND in the throttled group
#   card_bytes_read                 the bytes read from the card so far, as the loop device counts
#   card_remove                     unmounts it and lets the loop device and the group go
card_bytes_per_second=${CARD_BYTES_PER_SECOND:-25000000}
card_folder=
card_device=
card_group=

card_make() {
  card_folder=$1
  local backing=$2 size=$3 number
  truncate -s "$size" "$backing"
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$backing"
  card_device=$(losetup --find --show --direct-io=on "$backing")
  mkdir -p "$card_folder"
  mount "$card_device" "$card_folder"
  number=$(lsblk -dno MAJ:MIN "$card_device" | tr -d ' ')
  if [ -d /sys/fs/cgroup/blkio ]; then
    card_group=/sys/fs/cgroup/blkio/quorvel-card-$$
    mkdir -p "$card_group"
    echo "$number $card_bytes_per_second" >"$card_group/blkio.throttle.read_bps_device"
  else
    card_group=/sys/fs/cgroup/quorvel-card-$$
    grep -qw io /sys/fs/cgroup/cgroup.subtree_control || echo +io >/sys/fs/cgroup/cgroup.subtree_control
    mkdir -p "$card_group"
    echo "$number rbps=$card_bytes_per_second" >"$card_group/io.max"
  fi
}

card_remount() {
  sync
  umount "$card_folder"
  mount "$card_device" "$card_folder"
}

card_run() {
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' card_run "$card_group" "$@"
}

card_bytes_read() {
  awk '{ printf "%.0f\n", $3 * 512 }' "/sys/block/${card_device#/dev/}/stat"
}

card_remove() {
  [ -n "$card_device" ] || return 0
  umount "$card_folder" 2>/dev/null || true
  losetup -d "$card_device" 2>/dev/null || true
  rmdir "$card_group" 2>/dev/null || true
  card_device=
}
