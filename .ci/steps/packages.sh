#!/usr/bin/env bash
# packages: lintian on every package; the static programs on Debian 11 (glibc 2.31) and under
# qemu-user with no C library; this machine's package installed, run and removed. It reads the
# release files that release leaves in dist/, or writes them itself when release is not run.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages binutils dpkg-dev man-db lintian debootstrap qemu-user
# check_sample DIR COMMAND...: runs the program on the sample in DIR and checks lines and bytes.
check_sample() {
  local dir=$1
  shift
  mkdir -p "$dir"
  make_sample "$dir/sample.gba"
  (cd "$dir" && "$@" sample.gba >"$dir/out" 2>&1)
  diff <(expected_lines sample.gba) "$dir/out"
  cmp <(fixed_sample) "$dir/sample.gba"
}

# The package test installs and removes a quorvel package of its own.
if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'install ok installed'; then
  echo "a quorvel package is installed here, which the package test would replace and remove:"
  echo "remove it first (apt-get remove quorvel)"
  exit 1
fi
# The release files of this commit: the release step's, or else written now.
if [ ! -f dist/SHA256SUMS ]; then
  if in_run release; then
    echo "the release step wrote no release files"
    exit 1
  fi
  tools/dist >/dev/null
fi
step "packages judged by lintian"
for deb in dist/*.deb; do
  lintian --fail-on error,warning "$deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends Maintainer
done

step "static programs: this machine's on Debian 11 (glibc 2.31), the others under qemu-user without a C library"
while read -r architecture _ _ _ qemu _; do
  tar -xzf "dist/quorvel-$version-linux-$architecture.tar.gz" -C "$scratch"
  program=$scratch/quorvel-$version-linux-$architecture/quorvel
  if readelf --dynamic "$program" | grep -q NEEDED; then
    echo "$architecture: the program needs shared libraries"
    exit 1
  fi
  [ "$qemu" = - ] || check_sample "$scratch/$architecture" "$qemu" "$program"
done <<<"$targets"
bullseye=$scratch/bullseye
native=$(awk '$5 == "-" { print $1 }' <<<"$targets")
debootstrap --variant=minbase bullseye "$bullseye" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -n 20 "$scratch/debootstrap.log"; exit 1; }
cp "$scratch/quorvel-$version-linux-$native/quorvel" "$bullseye/usr/local/bin/"
make_sample "$bullseye/tmp/sample.gba"
chroot "$bullseye" sh -c 'ldd --version | head -n 1; cd /tmp && quorvel sample.gba' >"$scratch/bullseye.out" 2>&1
head -n 1 "$scratch/bullseye.out"
diff <(expected_lines sample.gba) <(tail -n +2 "$scratch/bullseye.out")
cmp <(fixed_sample) "$bullseye/tmp/sample.gba"
echo "the static programs ran"

step "Debian package: install, run, manual page, remove"
deb=$root/dist/quorvel_${version}_$(dpkg --print-architecture).deb
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 -y -qq)
# Removed again however the step ends.
trap 'tools/install-packages --locked "${apt[@]}" remove quorvel >/dev/null 2>&1 || true' EXIT
tools/install-packages --locked "${apt[@]}" install "$deb" >/dev/null
command -v quorvel
check_sample "$scratch/package" quorvel
man -w quorvel
tools/install-packages --locked "${apt[@]}" remove quorvel >/dev/null
trap - EXIT
if command -v quorvel; then
  echo "the package left the program behind"
  exit 1
fi
echo "package installed, ran, showed its manual page and was removed"
