#!/usr/bin/env bash
# Builds the benchmarks and runs them all under Wine, one after another:
#
#   tools/bench.sh [RUNS]
#
#   1. log ingestion: a written log through the tailer, the line cleaning and
#      the installer controller, against only reading, decoding and splitting
#      the same bytes (bench/installer_bench.cpp);
#   2. a flood: 10,000 install lines a second for 30 s through the product's
#      install service (the tests' stand-in playing powershell.exe) to the
#      progress page in a real window, with the mouse wheel turning over the
#      log in the second half: frames per second, how many frames the newest
#      line and a wheel turn take to show, memory against the log's size,
#      and the page's CPU time once the script is quiet (bench/flood_bench.cpp);
#   3. frame costs of the widget engine, off-screen, at 96 and 144 DPI
#      (engine/bench/frame_bench.cpp), and of the real progress page: frames
#      that change only the log, the status text or the progress bar against
#      frames that change nothing, with 10 and 1,000,000 log lines
#      (bench/page_frame_bench.cpp);
#   4. the wizard's CPU time while it is left idle on the welcome page and
#      then on the details page (measured once its caret, which blinks for
#      the system's caret timeout, 5 s by default, stays shown), read from /proc because
#      Wine does not report another process's times, with the number of
#      times its threads woke up;
#   5. start-up to the first painted window against a bare Direct2D window
#      program (bench/startup_bench.cpp, bench/bare_window.cpp).
#
# Every comparison is measured side by side in one run, RUNS times (default
# 5; the flood 3 times), and reported as medians. The machine's other load
# weighs on the figures: compare ratios, not absolute times. CTest does not
# run these.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
preset=${KAVRO_PRESET:-mingw}
build=build/$preset
idle_seconds=20

cmake --build "$build" --target installer_bench flood_bench engine_bench page_frame_bench startup_bench

# One display for all of them: the idle measurement needs to find the wizard
# while it runs, which a display per program would not change, and starting
# Xvfb once keeps it out of the start-up figures.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { display=:$n; break; }
  done
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
fi
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The programs find the engine and the C++ runtime in the distribution folder.
run() { tools/wine-run.sh --prefix "$PWD/$build/wineprefix" --path "$PWD/$build/dist" "$@"; }

echo "== 1. log ingestion (1,000,000 lines) =="
# The copy-per-line comparison grows with the square of its lines: 10,000
# take about a minute under Wine.
run "$build/bench/installer_bench.exe" 10000 "$runs"
echo
echo "== 2. a flood of install lines =="
# The flood runs in a prefix of its own whose powershell.exe is the tests'
# stand-in (Wine's own program of that name runs nothing), so the install
# service runs the real way and the stand-in writes the log.
flood_prefix=$PWD/$build/bench-wineprefix
[ -f "$flood_prefix/.kavro-ready" ] || tools/wine-run.sh --prefix "$flood_prefix" cmd.exe /c exit 0 >/dev/null
powershell=$flood_prefix/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe
mkdir -p "$(dirname "$powershell")"
cp "$build/tests/doubles/stand_in.exe" "$powershell"
WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=;powershell.exe=n" \
  tools/wine-run.sh --prefix "$flood_prefix" --path "$PWD/$build/dist" "$build/bench/flood_bench.exe" "${FLOOD_RUNS:-3}"
echo
echo "== 3. frame costs (off-screen) =="
run "$build/tests/engine_bench.exe"
echo
run "$build/bench/page_frame_bench.exe"
echo
echo "== 4. idle =="
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# How often the process's threads gave up the processor to wait, and woke
# again: a timer that runs while nothing moves shows here first.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
hz=$(getconf CLK_TCK)
# The bench's lines are read from a file rather than a pipe: with its
# output on a pipe, the wizard it starts does not stay up under Wine.
idle_out=$(mktemp)
run "$build/bench/startup_bench.exe" idle "$idle_seconds" >"$idle_out" 2>&1 &
idle_pid=$!
seen=0
while kill -0 "$idle_pid" 2>/dev/null || [ "$(tr -d '\r' <"$idle_out" | grep -c '^idle ')" -gt "$seen" ]; do
  sleep 0.5
  count=$(tr -d '\r' <"$idle_out" | grep -c '^idle ' || true)
  [ "$count" -gt "$seen" ] || continue
  seen=$((seen + 1))
  page=$(tr -d '\r' <"$idle_out" | grep '^idle ' | sed -n "${seen}p" | cut -d' ' -f2)
  [ "$page" != done ] || break
  pid=$(pgrep -n -f "$(basename "$PWD").*kavro_tunnel\.exe" || true)
  if [ -z "$pid" ]; then echo "the wizard's process was not found"; continue; fi
  before=$(cpu_ticks "$pid")
  woken=$(wakeups "$pid")
  sleep "$idle_seconds"
  after=$(cpu_ticks "$pid")
  woken=$(( $(wakeups "$pid") - woken ))
  awk -v p="$page" -v t=$((after - before)) -v hz="$hz" -v s="$idle_seconds" -v w="$woken" \
    'BEGIN { printf "idle CPU over %d s, %s page: %.2f %% of one core  [target <= 0.5 %%]; %.1f wake-ups a second  [target <= 2]\n", s, p, 100 * t / hz / s, w / s }'
done
wait "$idle_pid" || true
grep -v '^idle ' "$idle_out" | tr -d '\r' || true
rm -f "$idle_out"
echo
echo "== 5. start-up =="
# The wizard as users receive it: this build's distribution folder packed
# as the release archive (binaries stripped of their debug information,
# which Wine reads into memory with every library it loads) and unpacked.
# The build's own folder, debug information included, takes its turn as
# the "other wizard".
shipped=$build/bench-shipped
rm -rf "$shipped" && mkdir -p "$shipped"
bash tools/package.sh --build-dir "$build" --out "$shipped" >/dev/null
unzip -q "$shipped"/Kavro-Tunnel-Setup-*.zip -d "$shipped/dist"
windows_path() { printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'; }
# The Setup file that package.sh wrote around the same stripped folder takes
# its turn as well: unpacking and checking against the unpacked folder.
run "$build/bench/startup_bench.exe" "$runs" --wizard "$(windows_path "$shipped/dist/kavro_tunnel.exe")" \
  --compare "$(windows_path "$build/dist/kavro_tunnel.exe")" \
  --setup "$(windows_path "$(ls "$shipped"/Kavro-Tunnel-Setup-*.exe)")"
rm -rf "$shipped"
echo
