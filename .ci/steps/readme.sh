#!/usr/bin/env bash
# readme: the README's two commands, word for word (without sudo): the one that builds and runs
# the program here, which must start from a clean work tree and leave it clean, and the one that
# builds and runs the tests in a clone inside a folder only root may enter.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
clean_tree "the README's first command must leave it clean"
tools/install-packages "${test_packages[@]}"
# readme_command NAME: the command in the README's code block marked "<!-- ci: NAME -->", as
# root runs it (without sudo).
readme_command() {
  local command
  command=$(awk -v mark="<!-- ci: $1 -->" '$0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    found && inside { print }' README.md | sed 's/sudo //g')
  [ -n "$command" ] || { echo "the README has no command marked '$1'" >&2; exit 1; }
  printf '%s\n' "$command"
}

step "the README's command that builds and runs the program on a sample"
# The command installs packages itself: it holds the lock that installing holds.
tools/install-packages --locked bash -c "$(readme_command "build and run")" | tee "$scratch/readme.out"
# The program's lines come last, after what the installation and the build print.
diff <(expected_lines build/sample.gba) <(tail -n 4 "$scratch/readme.out")
cmp <(fixed_sample) build/sample.gba
if [ -n "$(git status --porcelain)" ]; then
  echo "the README's command left the work tree changed:"
  git status --short
  exit 1
fi

step "the README's command that builds and runs the tests, in a clone inside a folder only root may enter"
mkdir -m 700 "$scratch/private"
git clone -q "$root" "$scratch/private/quorvel"
(cd "$scratch/private/quorvel" && "$root/tools/install-packages" --locked bash -c "$(readme_command "build and test")")
