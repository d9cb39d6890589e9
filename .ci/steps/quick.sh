#!/usr/bin/env bash
# quick: clang-format; the test preset built here and its suites run (the core, the command line,
# the console lines against the documents).
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages "${test_packages[@]}" clang-format
# The test preset checks the page's languages with Node.js, where it is.
command -v node >/dev/null || tools/install-packages nodejs

step "format: clang-format"
sources=()
while read -r file; do
  [ -f "$file" ] && sources+=("$file")
done < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files as they should be"

step "tests (the test preset: GCC, warnings as errors)"
cmake --workflow --preset test
