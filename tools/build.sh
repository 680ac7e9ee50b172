#!/usr/bin/env bash
# Installs what is missing (apt), configures and builds everything: the
# distribution folder build/<preset>/dist and the test programs.
#   tools/build.sh [preset]     (default: ci when $CI is set, else mingw)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-$([ -n "${CI:-}" ] && echo ci || echo mingw)}
bash tools/bootstrap.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
