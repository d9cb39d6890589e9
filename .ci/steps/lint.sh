#!/usr/bin/env bash
# lint: clang-tidy as the lint presets build (native, Windows, web); shellcheck on every shell
# script; ESLint on the JavaScript; CI's own run, with stub steps (tests/ci_run_test.sh).
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages g++ clang clang-tidy cmake ninja-build libgtest-dev googletest g++-mingw-w64-x86-64-posix \
  emscripten node-acorn shellcheck git
install_npm
npm_packages

parts=()
for preset in lint lint-windows lint-web; do
  parts+=("clang-tidy: the $preset preset" "cmake --preset $preset --fresh >/dev/null && cmake --build --preset $preset --clean-first")
done
scripts=()
while read -r file; do
  [ -f "$file" ] || continue
  if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q '^#!/usr/bin/env bash'; then scripts+=("$file"); fi
done < <(git ls-files --cached --others --exclude-standard)
side_by_side 5 "${parts[@]}" "shellcheck: ${#scripts[@]} scripts" "shellcheck ${scripts[*]@Q}" "ESLint" "npx eslint ." \
  "CI's run, with stub steps" "bash tests/ci_run_test.sh"
echo "clang-tidy, shellcheck (${#scripts[@]} scripts) and ESLint: quiet; CI's run as it should be"
