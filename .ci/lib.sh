#!/usr/bin/env bash
# What CI's run (.ci/run), the runner of one step (.ci/step) and the steps (.ci/steps/) share,
# from the top of the work tree. A step finds here the run's scratch folder ($run_scratch, removed
# at its end) and its own ($scratch), how many steps run at a time ($jobs) and in_run STEP.
# shellcheck disable=SC2034 # the lists and names here are the steps'
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
run_scratch=${CI_SCRATCH-}
scratch=$run_scratch/${CI_STEP-}
jobs=${CI_JOBS-1}
in_run() { [[ " ${CI_STEPS-} " == *" $1 "* ]]; }

step() { printf '\n=== %s\n' "$*"; }
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
# kill_tree PID: stops PID and every process under it, all of them held first so that none
# starts another meanwhile: each one's children are looked for once it is seen to be held, when
# no fork of its can still be under way.
kill_tree() {
  local pids=("$1") next=0 child
  kill -STOP "$1" 2>/dev/null || return 0
  while ((next < ${#pids[@]})); do
    held "${pids[next]}"
    for child in $(pgrep -P "${pids[next]}"); do
      kill -STOP "$child" 2>/dev/null && pids+=("$child")
    done
    next=$((next + 1))
  done
  kill -TERM "${pids[@]}" 2>/dev/null || true
  kill -CONT "${pids[@]}" 2>/dev/null || true
}
# held PID: waits, a second at most, until no thread of PID runs or is about to run its STOP:
# each is stopped, or has ended, or sleeps in the kernel where no signal wakes it (as the client
# of a file system whose server is held may never stop).
held() {
  local task state tries
  for task in /proc/"$1"/task/*/stat; do
    for ((tries = 0; tries < 100; tries++)); do
      read -r state 2>/dev/null <"$task" || break
      state=${state##*) }
      [[ $state == [RS]* ]] || break
      sleep 0.01
    done
  done
}

# The Linux targets: ARCHITECTURE DEBIAN TRIPLET PROCESSOR QEMU MACHINES, one a line. This
# machine's own has no qemu ("-").
targets=$(grep -v '^#' tools/linux-targets)
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The packages that a build with the tests and its suites need, wherever they run.
test_packages=(g++ cmake ninja-build libgtest-dev strace e2fsprogs util-linux git)
# The page's build and its browsers, for page and large-zip.
# WebKit takes its language from the locale, which the language tests make with localedef.
page_packages=(g++ cmake ninja-build emscripten node-acorn chromium firefox-esr webkit2gtk-driver xvfb xauth
  unzip python3 locales)
install_npm() { command -v npm >/dev/null || tools/install-packages nodejs npm; }

# The README's sample: 1000 bytes of 'B', then 600 bytes of 0xFF; the same fixed; and what fixing
# it prints.
make_sample() { { head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero | tr '\0' '\377'; } >"$1"; }
fixed_sample() { head -c 1000 /dev/zero | tr '\0' 'B'; head -c 600 /dev/zero; }
expected_lines() { printf 'Opened %s for fixing...\nOpened ROM size = 1600, 0MBIT\n...\nRemoved 600 FFs from ROM\n' "$1"; }
# clean_tree WHY: fails unless the work tree has no uncommitted changes.
clean_tree() {
  [ -n "$(git status --porcelain)" ] || return 0
  echo "the work tree has uncommitted changes, and $1; commit or stash them first:"
  git status --short | head -n 20
  exit 1
}
# side_by_side N TITLE COMMAND [TITLE COMMAND]...: runs the commands, N at a time (and no more
# than the run runs steps at a time) in the order given, and then shows each one's title and
# output in turn; fails when any failed.
side_by_side() {
  local at_once=$(($1 < jobs ? $1 : jobs)) i failed=false
  shift
  local -a titles=() commands=()
  while (($#)); do
    titles+=("$1") commands+=("$2")
    shift 2
  done
  # xargs runs them; each one's output and status go to files of its own.
  # shellcheck disable=SC2016 # expanded by the bash that xargs starts
  for i in "${!commands[@]}"; do printf '%s\0' "$scratch/part-$i" "${commands[i]}"; done |
    xargs -0 -n 2 -P "$at_once" bash -c 'eval "$2" >"$1.log" 2>&1; echo $? >"$1.status"' part
  for i in "${!commands[@]}"; do
    step "${titles[i]}"
    cat "$scratch/part-$i.log"
    if [ "$(cat "$scratch/part-$i.status")" != 0 ]; then
      echo "failed: ${commands[i]}"
      failed=true
    fi
  done
  ! $failed
}
# The npm packages of the lockfile in the work tree, once a run, for whichever step asks first.
npm_packages() {
  (
    flock 8
    [ -e "$run_scratch/npm-ready" ] || npm ci --no-audit --no-fund --prefer-offline >/dev/null
    touch "$run_scratch/npm-ready"
  ) 8>"$run_scratch/npm.lock"
}
# The page, and the program its tests compare it with, in build/web and build/test-page, once a
# run, for whichever of page and large-zip asks first.
page_build() {
  (
    flock 8
    [ -e "$run_scratch/page-ready" ] && exit
    cmake --workflow --preset web
    cmake --preset test -B build/test-page >/dev/null
    cmake --build build/test-page --target quorvel
    touch "$run_scratch/page-ready"
  ) 8>"$run_scratch/page.lock"
}
