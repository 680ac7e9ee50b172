#!/usr/bin/env bash
# Runs a Windows program under Wine and passes its exit code through.
#
#   wine-run.sh [--prefix DIR] [--path DIR]... [--] program.exe [args...]
#
# --prefix  the Wine prefix to use (default: build/wineprefix in the checkout);
#           it is created on first use, so delete it to start from scratch.
# --path    a Linux folder to add to the Windows search path (for DLLs).
# Without a DISPLAY, a private Xvfb server is started for the run and stopped
# afterwards: Direct2D needs an X display even when it renders off-screen.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=${KAVRO_WINEPREFIX:-$here/../build/wineprefix}
winpaths=()
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --path) winpaths+=("Z:${2//\//\\}"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: wine-run.sh [--prefix DIR] [--path DIR]... program.exe [args...]" >&2; exit 2; }

export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts, and no desktop integration in the prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
if [ ${#winpaths[@]} -gt 0 ]; then
  joined=$(IFS=';'; echo "${winpaths[*]}")
  export WINEPATH="$joined${WINEPATH:+;$WINEPATH}"
fi

xvfb_pid=
note=
cleanup() {
  [ -n "$note" ] && rm -f "$note"
  if [ -n "$xvfb_pid" ]; then
    # Wine's server and desktop hold on to the display; let them go first.
    wineserver -k >/dev/null 2>&1
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  rm -f /tmp/.kavro-xvfb-$$
  Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >/tmp/.kavro-xvfb-$$ 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s /tmp/.kavro-xvfb-$$ ] && break
    sleep 0.05
  done
  export DISPLAY=:$(head -n1 /tmp/.kavro-xvfb-$$)
  rm -f /tmp/.kavro-xvfb-$$
fi

# Create the prefix once; concurrent runs wait for the first to finish.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.kavro-ready" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.kavro-ready"
  fi
) 9>"$prefix.lock"

# The test programs note their exit code here once every test has run.
note=$(mktemp)
export KAVRO_EXIT_NOTE="Z:${note//\//\\}"

# wine prints a note about the missing 32-bit loader on every start; drop it.
wine "$@" 2> >(grep -v -E '^(it looks like wine32 is missing|multiarch needs to be enabled|execute "dpkg --add-architecture|apt-get install wine32)' >&2)
status=$?
# Killed (SIGKILL) after noting its code: Wine's server ended a process that
# was slow to tear down after its last thread had finished. Its result is
# the code it returned.
noted=$(head -c 16 "$note" 2>/dev/null | tr -d '\r\n')
rm -f "$note"
if [ "$status" = 137 ] && [[ "$noted" =~ ^-?[0-9]+$ ]]; then
  echo "wine-run.sh: $1 returned $noted, then Wine killed it while it tore down" >&2
  status=$((noted & 255))
fi
exit $status
