#!/usr/bin/env bash
# Builds the wizard and starts it under Wine: on your display when DISPLAY is
# set, otherwise on a private Xvfb display (then only screenshots show it).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${KAVRO_PRESET:-mingw}
bash tools/build.sh "$preset"
dist=build/$preset/dist
exec tools/wine-run.sh --prefix "$PWD/build/$preset/wineprefix" "$dist/kavro_tunnel.exe" "$@"
