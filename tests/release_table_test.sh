#!/usr/bin/env bash
# The README's release table has a row for each Linux target of tools/linux-targets, in its
# order, naming the target's archive and package: a target added to the list fails here until
# the README offers it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tick='`'
expected=$(grep -v '^#' "$root/tools/linux-targets" | while read -r architecture debian _ _ _ machines; do
  echo "| Linux on $architecture: $machines | ${tick}quorvel-V-linux-$architecture.tar.gz$tick | ${tick}quorvel_V_$debian.deb$tick |"
done)
listed=$(grep -E '^\| Linux on ' "$root/README.md" || true)
if [ "$listed" != "$expected" ]; then
  printf "FAIL: the README's release table has these Linux rows:\n%s\ninstead of\n%s\n" "$listed" "$expected"
  exit 1
fi
echo "the README's release table lists every Linux target"
