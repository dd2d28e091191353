#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time of the station, from process start to its first painted instrument panel, on
# the demo object with the simulated instruments on a pseudo-terminal, against the time a
# minimal Qt Widgets program takes to paint its one window: bare, and with one line of text
# (which starts the font system, as every window that shows a reading must). Prints the
# medians and both ratios; the runs of the three programs alternate.
#   bench/startup_ratio.sh [RUNS]        (build folder: KALVOR_BUILD_DIR, default build)
# Both programs run on the same Qt platform: the display when there is one, else offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KALVOR_BUILD_DIR:-build}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
runs=${1:-15}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}; fi
for p in kalvor kalvorctl qt_baseline; do
  [ -x "$build/$p" ] || { echo "нет $build/$p: соберите проект" >&2; exit 1; }
done

work=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$build/kalvorctl" demo-files "$work/demo" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/kalvor" --make-demo-picture "$work/demo/plant.jpg" 2>"$work/picture.log" \
  || { cat "$work/picture.log" >&2; exit 1; }
"$build/kalvorctl" simulate --object "$work/demo/demo.dt" --types "$work/demo/pHtip.tp" \
  --link "$work/line" >/dev/null 2>&1 &
sim=$!
for _ in $(seq 200); do [ -L "$work/line" ] && break; sleep 0.05; done

# Milliseconds from just before the start to the time stamp the program prints.
one_run() {
  local log="$work/run.log" start stamp
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$log"
  stamp=$(grep -o 'first \(panel\|window\) [0-9]*' "$log" | head -n 1 | awk '{print $3}')
  [ -n "$stamp" ] || { echo "нет отметки времени от $1:" >&2; cat "$log" >&2; exit 1; }
  awk -v a="$start" -v b="$stamp" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

station() { (cd "$work/demo" && one_run "$build/kalvor" --port "COM1=$work/line" --startup-mark); }
baseline() { one_run "$build/qt_baseline"; }
labelled() { one_run "$build/qt_baseline" --label; }

station >/dev/null
baseline >/dev/null
labelled >/dev/null
s_times=() b_times=() l_times=()
for _ in $(seq "$runs"); do
  s_times+=("$(station)")
  b_times+=("$(baseline)")
  l_times+=("$(labelled)")
done
s=$(printf '%s\n' "${s_times[@]}" | median)
b=$(printf '%s\n' "${b_times[@]}" | median)
l=$(printf '%s\n' "${l_times[@]}" | median)
echo "платформа Qt: ${QT_QPA_PLATFORM:-дисплей}; запусков: $runs"
echo "станция, до первой панели:                 $s мс (медиана)"
echo "минимальная программа Qt, пустое окно:     $b мс (медиана)"
echo "минимальная программа Qt, окно с надписью: $l мс (медиана)"
awk -v s="$s" -v b="$b" 'BEGIN { printf "отношение к пустому окну: %.2f\n", s / b }'
awk -v s="$s" -v l="$l" 'BEGIN { printf "отношение к окну с надписью: %.2f\n", s / l }'
