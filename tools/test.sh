#!/usr/bin/env bash
# Builds everything and runs every test under Wine, on a private Xvfb display.
#   tools/test.sh [preset]      (default: ci when $CI is set, else mingw)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-$([ -n "${CI:-}" ] && echo ci || echo mingw)}
bash tools/build.sh "$preset"

# One display for the whole run; the Wine runner would otherwise start one
# per test program.
xvfb_pid=
if [ -z "${KAVRO_USE_DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>/tmp/kavro-xvfb.$$ 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s /tmp/kavro-xvfb.$$ ] && break; sleep 0.05; done
  export DISPLAY=:$(head -n1 /tmp/kavro-xvfb.$$)
  rm -f /tmp/kavro-xvfb.$$
fi
stop() {
  WINEPREFIX=$PWD/build/$preset/wineprefix wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  return 0
}
trap stop EXIT

ctest --preset "$preset" "${@:2}"
