#!/usr/bin/env bash
# CI's run (.ci/run, .ci/schedule.mk, .ci/step) with stub steps in a copy of its folder: the
# order, the steps side by side and the ones that wait, the priorities, a failed step's log, a
# hung step stopped with its processes, the parts of a step side by side, an interrupt, and the
# summary and status. Each stub step writes when it starts and ends to a trace.
# ci_run_test.sh (from the top of the work tree; needs GNU make and pgrep)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  printf 'FAIL: %s\n' "$*"
  [ ! -f "$work/out" ] || { echo "--- the run printed:"; cat "$work/out"; }
  exit 1
}
mkdir -p "$work/tree/tools" "$work/tree/.ci/steps"
cp .ci/run .ci/step .ci/lib.sh .ci/schedule.mk .ci/order "$work/tree/.ci/"
cp CMakeLists.txt "$work/tree/"
cp tools/linux-targets "$work/tree/tools/"
printf '#!/bin/sh\n' >"$work/tree/tools/install-packages"
chmod +x "$work/tree/tools/install-packages"
# CI's steps, in the order they start; others STEP...: the steps but those.
mapfile -t steps < <(grep -v '^#' .ci/order)
others() { local step; for step in "${steps[@]}"; do [[ " $* " == *" $step "* ]] || echo "$step"; done; }
for step in "${steps[@]}"; do [ -f ".ci/steps/$step.sh" ] || fail "the step $step of .ci/order has no .ci/steps/$step.sh"; done
for file in .ci/steps/*.sh; do
  [[ " ${steps[*]} " == *" $(basename "$file" .sh) "* ]] || fail "$file is no step of .ci/order"
done
# A stub step does what STUB says of it (STEP=fail, hang or parts), and else sleeps STUB_SLEEP;
# the steps of each group of STUB_MEET ("STEP... , STEP...") wait, once started, until all of
# their group have started.
for step in "${steps[@]}"; do
  cat >"$work/tree/.ci/steps/$step.sh" <<'STEP'
source .ci/lib.sh
trace() { echo "$(date +%s%N) $CI_STEP $1 $(nice)" >>"$TRACE"; }
trace start
case " ${STUB-} " in
  *" $CI_STEP=fail "*) echo "$CI_STEP's own words"; exit 3 ;;
  *" $CI_STEP=hang "*)
    sleep 600 &
    echo $! >>"$TRACE.pids"
    # as a browser started by its driver, in a session of its own
    setsid sleep 600 &
    echo $! >>"$TRACE.pids"
    sleep 600 ;;
  *" $CI_STEP=parts "*) side_by_side 2 "one" "echo first" "two" "echo second; false" "three" "echo third" ;;
esac
IFS=, read -ra groups <<<"${STUB_MEET-}"
for group in "${groups[@]}"; do
  [[ " $group " == *" $CI_STEP "* ]] || continue
  for other in $group; do
    until grep -q "^[0-9]* $other start" "$TRACE"; do sleep 0.1; done
  done
done
sleep "${STUB_SLEEP:-1}"
trace end
STEP
done
export TRACE=$work/trace

# ci ARGUMENT...: runs the copy's .ci/run with a fresh trace; its output in $work/out, its status in $status.
ci() {
  rm -f "$TRACE" "$TRACE.pids"
  status=0
  (cd "$work/tree" && bash .ci/run "$@") >"$work/out" 2>&1 || status=$?
}
at() { awk -v step="$1" -v what="$2" '$2 == step && $3 == what { print $1 }' "$TRACE"; }
nice_of() { awk -v step="$1" '$2 == step && $3 == "start" { print $4 }' "$TRACE"; }
starts_after_end() { (($(at "$1" start) >= $(at "$2" end))) || fail "$1 started before $2 ended"; }
side_by_side_with() { (($(at "$1" start) < $(at "$2" end) && $(at "$2" start) < $(at "$1" end))) || fail "$1 and $2 did not run side by side"; }
# the most steps running at once
most_at_once() { sort -n "$TRACE" | awk '$3 == "start" { n++; if (n > most) most = n } $3 == "end" { n-- } END { print most }'; }
last_line() { [ "$(tail -n 1 "$work/out")" = "$1" ] || fail "the last line is not '$1'"; }
printed() { grep -qxF -- "$1" "$work/out" || fail "no line '$1'"; }
# fate PID: what has become of process PID of a hung step: "ended"; "ending", when it runs, has
# a TERM or KILL waiting or is exiting, which it carries out however busy the machine is; or
# "was left stopped", or "still runs" (asleep, with nothing to end it).
fate() {
  local key value state=Z pending=0 stat='' fields
  { while read -r key value _; do
      case $key in
        State:) state=$value ;;
        SigPnd: | ShdPnd:) pending=$((pending | 16#$value)) ;;
      esac
    done <"/proc/$1/status"; } 2>/dev/null || true
  read -r stat 2>/dev/null <"/proc/$1/stat" || true
  read -ra fields <<<"${stat##*) }"
  case $state in
    Z | X) echo ended ;;
    T | t) echo "was left stopped" ;;
    R) echo ending ;;
    # signal N is bit N - 1; a process exiting has the flag PF_EXITING (4)
    *) if ((pending & (1 << 14 | 1 << 8) || ${fields[6]:-0} & 4)); then echo ending; else echo "still runs"; fi ;;
  esac
}
# gone: every process the hung steps started has ended, or is ending, which the test waits for
# however long a busy machine takes; one left stopped, or asleep with nothing to end it, fails.
gone() {
  local pid now
  [ -f "$TRACE.pids" ] || return 0
  while read -r pid; do
    while now=$(fate "$pid") && [ "$now" != ended ]; do
      [ "$now" = ending ] || fail "process $pid of a hung step $now"
      sleep 0.1
    done
  done <"$TRACE.pids"
}

# Eight at a time: all start at once but packages, after release, and page, after quick. The
# steps checked for running side by side wait for one another (a run that did not start them
# together would have them stopped after the limit).
STUB_MEET="quick suites large-zip lint, large-zip page" STUB_SLEEP=0.5 CI_STEP_LIMIT=600 CI_JOBS=8 ci
((status == 0)) || fail "the run that passed ended with status $status"
last_line "${#steps[@]} passed, 0 failed"
for step in "${steps[@]}"; do
  grep -qE "^$step +passed  [0-9]+m[0-9]{2}s$" "$work/out" || fail "no summary line for $step"
done
grep -qE '^the run took [0-9]+m[0-9]{2}s$' "$work/out" || fail "no line for the run's time"
starts_after_end packages release
starts_after_end page quick
side_by_side_with quick suites
side_by_side_with large-zip lint
side_by_side_with large-zip page
[ "$(nice_of lint)" = 19 ] || fail "lint ran at nice $(nice_of lint), not 19"
for step in quick large-zip page; do
  [ "$(nice_of "$step")" = "$(nice)" ] || fail "$step ran at nice $(nice_of "$step"), not as the run"
done
echo "eight at a time: side by side, page after quick and beside large-zip, packages after release; priorities"

# One at a time: the order.
STUB_SLEEP=0.2 CI_JOBS=1 ci
order=$(awk '$3 == "start" { print $2 }' "$TRACE" | tr '\n' ' ')
[ "$order" = "${steps[*]} " ] || fail "one at a time, the order was $order"
echo "one at a time: $order"

# Two at a time: quick by itself, then the others.
STUB_SLEEP=0.5 CI_JOBS=2 ci
((status == 0)) || fail "the run that passed ended with status $status"
for step in $(others quick); do starts_after_end "$step" quick; done
(($(most_at_once) <= 2)) || fail "two at a time ran $(most_at_once) at once"
echo "two at a time: quick by itself, then the others two at a time"

# Without release and the release files, packages comes after all the others.
CI_JOBS=8 ci packages lint page
starts_after_end packages lint
starts_after_end packages page
echo "packages without release: after the others"

# A failed step, a hung one, and one of whose parts failed: each shown with its log, the others
# run. The hung step is stopped after the limit: on a machine too busy to start its processes,
# or to end another step, within it, the run is made again with twice the limit.
limit=20
while
  STUB="lint=fail suites=hang readme=parts" STUB_SLEEP=0.5 CI_STEP_LIMIT=$limit CI_JOBS=8 ci
  gone
  [ "$(grep -c '^stopped after' "$work/out")" != 1 ] || [ "$(wc -l 2>/dev/null <"$TRACE.pids")" != 2 ]
do
  ((limit < 320)) || fail "with a limit of $limit seconds, more than the hung step was stopped, or before it hung"
  limit=$((limit * 2))
done
((status == 1)) || fail "the run that failed ended with status $status"
last_line "$((${#steps[@]} - 3)) passed, 3 failed"
for step in lint suites readme; do
  grep -qE "^=== $step failed in [0-9]+m[0-9]{2}s; its output \(build/ci/$step.log\):$" "$work/out" || fail "no log shown for $step"
  printed "=== end of $step's output"
  grep -qE "^$step +failed  [0-9]+m[0-9]{2}s$" "$work/out" || fail "no summary line for $step failed"
done
printed "lint's own words"
printed "stopped after $limit seconds"
[ "$(sed -n '/^=== one$/,/^third$/p' "$work/out" | tr '\n' '|')" = \
  "=== one|first||=== two|second|failed: echo second; false||=== three|third|" ] || fail "the parts of readme were not shown in turn"
for step in $(others lint suites readme); do
  grep -qE "^$step +passed" "$work/out" || fail "$step did not pass beside the failed steps"
done
echo "failed and hung steps: shown with their logs, the hung one stopped with its processes"

# An interrupted run stops every step, all of it.
rm -f "$TRACE" "$TRACE.pids"
(cd "$work/tree" && STUB="quick=hang lint=hang" CI_JOBS=8 exec bash .ci/run quick lint) >"$work/out" 2>&1 &
run=$!
until [ "$(wc -l 2>/dev/null <"$TRACE.pids")" = 4 ] || ! kill -0 "$run" 2>/dev/null; do sleep 0.1; done
kill -TERM "$run"
status=0
wait "$run" || status=$?
((status == 130)) || fail "the interrupted run ended with status $status"
gone
echo "an interrupted run: stopped, all of it"

ci no-such-step
((status == 2)) || fail "an unknown step: status $status"
last_line ".ci/run: no step 'no-such-step'; the steps are: ${steps[*]}"
echo "an unknown step: refused"
