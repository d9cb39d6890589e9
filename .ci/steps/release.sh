#!/usr/bin/env bash
# release: the release files written twice, from two clones of HEAD in two folders at different
# times, and compared; their checksums and what they hold; the manual page's lint. The work tree
# must be clean, since HEAD is what is built. The release files are left in dist/.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
clean_tree "the release files are built from clones of HEAD"
tools/install-packages git gzip man-db mandoc binutils unzip

step "release files: checksums, contents, and the same bytes from another folder at another time"
one=$scratch/one/quorvel another=$scratch/another/folder/quorvel
git clone -q "$root" "$one"
(cd "$one" && tools/dist)
rm -rf dist
cp -a "$one/dist" dist
(cd dist && sha256sum -c SHA256SUMS)
bash tests/release_files_test.sh dist "$version"
git clone -q "$root" "$another"
(cd "$another" && tools/dist >/dev/null)
diff -r dist "$another/dist"
echo "dist/ is reproducible"

step "manual page"
man_warnings=$(man --warnings -l "$one/build/release/quorvel.1" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || { printf '%s\n' "$man_warnings"; exit 1; }
mandoc -T lint -W style "$one/build/release/quorvel.1"
