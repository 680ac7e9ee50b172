#!/usr/bin/env bash
# Tests how tools/wine-run.sh reports a test program that Wine's server
# kills (SIGKILL):  tools/wine_run_test.sh PREFIX DIST PROBE.exe
# PROBE (tests/doubles/exit_note_probe.cpp) hangs where it is told; this
# script kills its Wine process once it says so. Killed after main noted its
# exit code, the runner must report that code; killed inside a test, the
# kill.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1 dist=$2 probe=$3
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# Runs the probe with KAVRO_PROBE=$1; with "hang" in it, kills the probe's
# own Wine process (not the runner) when it says it hangs. Sets $code.
run() {
  KAVRO_PROBE=$1 bash "$here/wine-run.sh" --prefix "$prefix" --path "$dist" "$probe" >"$out" 2>"$err" &
  local runner=$!
  if [[ $1 == *hang* ]]; then
    for _ in $(seq 1 600); do grep -q '^hanging' "$out" && break; sleep 0.1; done
    grep -q '^hanging' "$out" || fail "$1: the probe never said it hangs"
    local pid
    # The probe's own process runs Wine's loader; the scripts that name it
    # run bash.
    for pid in $(pgrep -f -- "$(basename "$probe")"); do
      [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == *wine* ]] && kill -9 "$pid" 2>/dev/null
    done
  fi
  wait "$runner"
  code=$?
}

run pass
[ "$code" = 0 ] || fail "pass: exit $code"
run fail
[ "$code" = 1 ] || fail "fail: exit $code"
run hang-at-exit
[ "$code" = 0 ] || fail "killed after a pass: exit $code ($(cat "$err"))"
grep -q "returned 0, then Wine killed it" "$err" || fail "killed after a pass: nothing said on stderr"
run hang-at-exit-fail
[ "$code" = 1 ] || fail "killed after a failure: exit $code"
run hang-in-test
[ "$code" = 137 ] || fail "killed inside a test: exit $code"

[ "$failures" = 0 ] && echo "wine-run.sh: all checks passed"
exit $((failures > 0))
