#!/usr/bin/env bash
# lint: clang-tidy on every source as the lint presets run it (native, Windows, web), without
# their builds (.ci/clang-tidy.mjs); shellcheck on every shell script; ESLint on the JavaScript;
# CI's own run, with stub steps (tests/ci_run_test.sh).
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages g++ clang clang-tidy cmake ninja-build libgtest-dev googletest g++-mingw-w64-x86-64-posix \
  emscripten node-acorn shellcheck git
install_npm
npm_packages

scripts=()
while read -r file; do
  [ -f "$file" ] || continue
  if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q '^#!/usr/bin/env bash'; then scripts+=("$file"); fi
done < <(git ls-files --cached --others --exclude-standard)
side_by_side 4 "clang-tidy: the lint, lint-windows and lint-web presets" "node .ci/clang-tidy.mjs lint lint-windows lint-web" \
  "shellcheck: ${#scripts[@]} scripts" "shellcheck ${scripts[*]@Q}" "ESLint" "npx eslint ." \
  "CI's run, with stub steps" "bash tests/ci_run_test.sh"
echo "clang-tidy, shellcheck (${#scripts[@]} scripts) and ESLint: quiet; CI's run as it should be"
