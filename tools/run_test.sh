#!/usr/bin/env bash
# Tests tools/run.sh on an already built preset:  tools/run_test.sh <preset>
# Through the wizard's unattended command line, which ends by itself: a
# simulated declined approval and a simulated failure end as the stand-in's
# script says, a plain run ends with the missing-PowerShell message, and the
# tests' own Wine prefix never gets the stand-in.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
preset=$1
build=$here/../build/$preset
export KAVRO_PRESET=$preset KAVRO_SKIP_BUILD=1
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# One unattended run; sets $code and $output.
run() {
  output=$(echo kv-9f3c-77ab-e2e1-4d0f | bash "$here/run.sh" "$@" /quiet --pbx-domain acme.pbx.kavro.example \
    --auth-key-file - 2>&1)
  code=$?
}

# (An exit code reaches Linux as its low 8 bits: 1602 arrives as 66, 1603
# as 67.)
run --simulate=declined
[ "$code" = 66 ] || fail "declined: exit $code instead of 1602 & 255"
grep -q "Administrator approval was declined. Setup needs it" <<<"$output" || fail "declined: $output"

run --simulate=fail
[ "$code" = 67 ] || fail "fail: exit $code instead of 1603 & 255"
grep -q "UDP port 5060 is already in use" <<<"$output" || fail "fail: no reason in $output"

run
[ "$code" = 67 ] || fail "real run: exit $code instead of 1603 & 255"
grep -q "Could not start PowerShell. Ensure Windows PowerShell is installed." <<<"$output" || fail "real run: $output"

run --simulate=sometimes
[ "$code" = 2 ] || fail "an unknown simulation: exit $code"

tests_powershell=$build/wineprefix/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe
if [ -f "$tests_powershell" ] && cmp -s "$tests_powershell" "$build/tests/doubles/stand_in.exe"; then
  fail "the stand-in reached the tests' prefix"
fi

[ "$failures" = 0 ] && echo "run.sh: all checks passed"
exit $((failures > 0))
