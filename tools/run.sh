#!/usr/bin/env bash
# Builds the wizard and starts it under Wine: on your display when DISPLAY is
# set, otherwise on a private Xvfb display (then only screenshots show it).
#
#   tools/run.sh [--simulate[=success|fail|declined]] [wizard arguments...]
#
# Runs have a Wine prefix of their own, build/<preset>/run-wineprefix, apart
# from the tests' one. Wine ships a powershell.exe that runs nothing and ends
# with 0, which would make every installation look successful; each run
# removes it from that prefix, so a plain run is real: without Windows
# PowerShell it ends on the finish page with Setup's PowerShell message.
# --simulate puts the test build's stand-in for powershell.exe there instead,
# playing the install script from tools/simulate/<scenario>.txt (default:
# success), so the whole flow can be watched without Windows. Nothing is
# installed outside that prefix. KAVRO_PRESET picks the build (default mingw);
# KAVRO_SKIP_BUILD=1 uses it as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${KAVRO_PRESET:-mingw}

scenario=
case "${1:-}" in
  --simulate) scenario=success; shift ;;
  --simulate=*) scenario=${1#--simulate=}; shift ;;
esac
if [ -n "$scenario" ] && [ ! -f "tools/simulate/$scenario.txt" ]; then
  echo "run.sh: no simulation named '$scenario' (success, fail or declined)" >&2
  exit 2
fi

[ "${KAVRO_SKIP_BUILD:-}" = 1 ] || bash tools/build.sh "$preset"
build=build/$preset
prefix=$PWD/$build/run-wineprefix
[ -f "$prefix/.kavro-ready" ] || tools/wine-run.sh --prefix "$prefix" cmd.exe /c exit 0 >/dev/null

powershell=$prefix/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe
rm -f "$powershell"
overrides=mscoree,mshtml,winemenubuilder.exe=
if [ -n "$scenario" ]; then
  mkdir -p "$(dirname "$powershell")"
  cp "$build/tests/doubles/stand_in.exe" "$powershell"
  # The stand-in, not Wine's own program of that name.
  overrides="$overrides;powershell.exe=n"
  # The stand-in reads its script from here (a Windows path: Wine's Z: drive
  # is the Linux root).
  scenario_file=$(realpath "tools/simulate/$scenario.txt")
  export KAVRO_DOUBLE_SCRIPT="Z:${scenario_file//\//\\}"
else
  overrides="$overrides;powershell.exe="
  unset KAVRO_DOUBLE_SCRIPT
fi
export WINEDLLOVERRIDES=$overrides
exec tools/wine-run.sh --prefix "$prefix" "$build/dist/kavro_tunnel.exe" "$@"
