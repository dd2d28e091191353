#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Polling and start-up of one build against another (an earlier commit built in a folder of its
# own, same build type): the engine tick of line_bench (polling every shown panel), the two
# programs run in turn, and the station's start-up to its first panel by startup_ratio.sh,
# measured against each build's own minimal Qt program so that the load of the machine when
# each ran counts less. Prints each figure and the ratio new/base (above 1: slower).
#   bench/no_slower.sh BASE_BUILD [NEW_BUILD] [RUNS]
# Both builds need bench/line_bench, kalvor, kalvorctl and qt_baseline; RUNS (default 15) is the
# start-up runs per build and the tick repetitions per program.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:?"укажите папку сборки для сравнения"}
new=${2:-build}
runs=${3:-15}
for b in "$base" "$new"; do
  for p in bench/line_bench kalvor kalvorctl qt_baseline; do
    [ -x "$b/$p" ] || { echo "нет $b/$p: соберите его" >&2; exit 1; }
  done
done

# The engine tick, nanoseconds: the best of three repetitions of one run; the runs of the two
# programs take turns and the median of each program's runs is compared.
tick_ns() {
  "$1/bench/line_bench" --benchmark_filter=BM_EngineTick --benchmark_repetitions=3 \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
r = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
print(min(b["real_time"] * scale[b["time_unit"]] for b in r))'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b_ticks=() n_ticks=()
for i in $(seq "$(( (runs + 2) / 3 ))"); do
  # Each takes the first turn every other round, so that a change of the machine's load does
  # not always fall on the same one.
  if (( i % 2 )); then
    b_ticks+=("$(tick_ns "$base")"); n_ticks+=("$(tick_ns "$new")")
  else
    n_ticks+=("$(tick_ns "$new")"); b_ticks+=("$(tick_ns "$base")")
  fi
done
bt=$(printf '%s\n' "${b_ticks[@]}" | median)
nt=$(printf '%s\n' "${n_ticks[@]}" | median)
printf 'такт движка (опрос), нс: было %.1f, стало %.1f\n' "$bt" "$nt"
awk -v b="$bt" -v n="$nt" 'BEGIN { printf "опрос: отношение стало/было %.3f\n", n / b }'

# Start-up: the station's median and its ratio to the minimal Qt window with a label, of one
# run of startup_ratio.sh.
startup() {
  KALVOR_BUILD_DIR="$1" bench/startup_ratio.sh "$runs" | awk '
    /^станция/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+$/) s = $i }
    /^отношение к окну с надписью/ { r = $NF }
    END { print s, r }'
}
# Three rounds, the builds taking turns; the median of each build's rounds.
bss=() brs=() nss=() nrs=()
for i in 1 2 3; do
  for b in $( (( i % 2 )) && echo "$base $new" || echo "$new $base"); do
    read -r s r < <(startup "$b")
    if [ "$b" = "$base" ]; then bss+=("$s"); brs+=("$r"); else nss+=("$s"); nrs+=("$r"); fi
  done
done
bs=$(printf '%s\n' "${bss[@]}" | median); br=$(printf '%s\n' "${brs[@]}" | median)
ns=$(printf '%s\n' "${nss[@]}" | median); nr=$(printf '%s\n' "${nrs[@]}" | median)
echo "запуск до первой панели, мс (медиана): было $bs, стало $ns"
echo "запуск к окну Qt с надписью: было $br, стало $nr"
awk -v b="$bs" -v n="$ns" 'BEGIN { printf "запуск: отношение стало/было %.3f\n", n / b }'
awk -v b="$br" -v n="$nr" 'BEGIN { printf "запуск к окну Qt: отношение стало/было %.3f\n", n / b }'
