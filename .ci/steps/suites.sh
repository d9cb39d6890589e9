#!/usr/bin/env bash
# suites: the test suites built with Clang, under the sanitizers, for Windows under Wine, and for
# each Linux target of tools/linux-targets under qemu-user.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
mapfile -t compilers < <(awk '{ print ($5 == "-" ? "g++" : "g++-" $3) }' <<<"$targets")
tools/install-packages "${test_packages[@]}" clang googletest "${compilers[@]}" g++-mingw-w64-x86-64-posix \
  wine wine64 tmux inotify-tools qemu-user

# The longest first; three at a time, since the tests that swap files while the program runs
# take longer the more of them run at once.
parts=("tests (Windows build under Wine)" "tools/test-windows"
  "tests (AddressSanitizer, UndefinedBehaviorSanitizer)" "cmake --workflow --preset test-sanitize")
while read -r architecture _ _ _ qemu _; do
  [ "$qemu" != - ] || continue
  parts+=("tests ($architecture Linux under $qemu)" "cmake --workflow --preset test-$architecture")
done <<<"$targets"
parts+=("tests (Clang)" "cmake --workflow --preset test-clang")
side_by_side 3 "${parts[@]}"
