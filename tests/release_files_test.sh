#!/usr/bin/env bash
# The release files in DIST hold what their READMEs say, and nothing the READMEs name is missing:
# for each Linux target of tools/linux-targets an archive of one folder with the program, its
# manual page, README.txt and LICENSE, and a package; the Windows zip quorvel.exe with README.txt
# and LICENSE.txt in CR LF line ends; the web zip the hosted page's folder. The packages ask for
# no newer C library than the README promises.
# release_files_test.sh DIST VERSION
set -euo pipefail
dist=$(realpath "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  printf 'FAIL: %s\n' "$*"
  exit 1
}
release_files=$(cut -d' ' -f3- "$dist/SHA256SUMS")

# expect_files ARCHIVE FOLDER FILE...: the archive, unpacked in $work, is FOLDER holding FILEs.
expect_files() {
  local archive=$1 folder=$2
  shift 2
  local top
  top=$(find "$work" -mindepth 1 -maxdepth 1 -printf '%f\n')
  [ "$top" = "$folder" ] || fail "$archive: its top level is $(tr '\n' ' ' <<<"$top")"
  [ "$(cd "$work/$folder" && find . -type f | sed 's|^\./||' | sort)" = "$(printf '%s\n' "$@" | sort)" ] ||
    fail "$archive holds $(cd "$work/$folder" && find . -type f | tr '\n' ' ')"
}

# Every file name in the README is in the archive, is a release file, or is the user's: an image,
# or a file of a Windows example's folder (roms\notes.txt, named on its own too).
expect_names_present() { # ARCHIVE README
  local name
  while read -r name; do
    case $name in
      *.gba | *\\* | SHA256SUMS | .*) continue ;; # the user's files, the release's list, a kind of file
    esac
    grep -qF "\\$name" "$2" && continue
    [ -e "$(dirname "$2")/$name" ] || grep -qxF "$name" <<<"$release_files" ||
      fail "$1: README.txt names $name, which is neither in the archive nor a release file"
  done < <(grep -oE '[A-Za-z0-9_*.\\-]+\.(txt|1|exe|gz|zip|html|deb|md|png|gba)\b|\b(LICENSE|SHA256SUMS)\b' "$2" | sort -u)
}

root=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t architectures < <(grep -v '^#' "$root/tools/linux-targets" | awk '{ print $1 }')
for architecture in "${architectures[@]}"; do
  archive=quorvel-$version-linux-$architecture.tar.gz
  rm -rf "${work:?}"/*
  tar -xzf "$dist/$archive" -C "$work"
  folder=quorvel-$version-linux-$architecture
  expect_files "$archive" "$folder" quorvel quorvel.1 README.txt LICENSE
  expect_names_present "$archive" "$work/$folder/README.txt"
  grep -q $'\r' "$work/$folder/README.txt" && fail "$archive: README.txt has CR line ends"
done

archive=quorvel-$version-windows-x86_64.zip
rm -rf "${work:?}"/*
unzip -q "$dist/$archive" -d "$work"
folder=quorvel-$version-windows-x86_64
expect_files "$archive" "$folder" quorvel.exe README.txt LICENSE.txt
for text in README.txt LICENSE.txt; do
  # Every line ends in CR LF: none ends in LF alone.
  grep -qv $'\r$' "$work/$folder/$text" && fail "$archive: $text has lines without CR LF"
done
tr -d '\r' <"$work/$folder/README.txt" >"$work/README.txt"
expect_names_present "$archive" "$work/$folder/README.txt"
grep -q 'drop it onto quorvel.exe' "$work/README.txt" || fail "$archive: README.txt does not say how to use it from Explorer"

archive=quorvel-$version-web.zip
rm -rf "${work:?}"/*
unzip -q "$dist/$archive" -d "$work"
expect_files "$archive" "quorvel-$version-web" index.html manifest.webmanifest sw.js icon-192.png icon-512.png

# The packages install where the README says (Ubuntu 22.04 has glibc 2.35, so 2.34 is the most
# they may ask for): their Depends, and the symbol versions the program really refers to.
oldest_libc=2.34
mapfile -t debs < <(grep -v '^#' "$root/tools/linux-targets" | awk -v v="$version" '{ print "quorvel_" v "_" $2 ".deb" }')
for deb in "${debs[@]/#/$dist/}"; do
  [ -f "$deb" ] || fail "${deb##*/} is not among the release files"
  depends=$(dpkg-deb --field "$deb" Depends)
  libc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
  if [ -z "$libc" ] || ! dpkg --compare-versions "$libc" le "$oldest_libc"; then
    fail "${deb##*/}: Depends: $depends asks for more than libc6 (>= $oldest_libc)"
  fi
  rm -rf "${work:?}"/*
  dpkg-deb --extract "$deb" "$work"
  newest=$(objdump -T "$work/usr/bin/quorvel" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  dpkg --compare-versions "$newest" le "$oldest_libc" ||
    fail "${deb##*/}: the program refers to GLIBC_$newest, newer than $oldest_libc"
done

echo "the release files hold what their READMEs say"
