#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Executions of each fuzz target over SECONDS (default 60) from a fresh copy of its seed
# corpus, niced: libFuzzer's printed exec/s and the executions per second of CPU time the
# target had (the fair figure on a shared machine, where a niced target gets a share of a
# core). Usage: fuzz/speed.sh BUILD_DIR [SECONDS] [TARGET...]
set -euo pipefail
build=$(cd "${1:?usage: fuzz/speed.sh BUILD_DIR [SECONDS] [TARGET...]}" && pwd)
secs=${2:-60}
shift $(($# > 1 ? 2 : 1))
src=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-18s %10s %10s %12s %8s\n' target executions "exec/s" "per CPU s" crashes
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp -r "$src/corpus/$t/." "$work/$t/" 2>/dev/null || true
  set +e
  (cd "$work" && /usr/bin/time -f 'cpu %U %S' -o "$work/$t.time" nice -n 10 \
    "$build/fuzz/$t" "$work/$t" -max_total_time="$secs" -print_final_stats=1 \
    >"$work/$t.log" 2>&1)
  rc=$?
  set -e
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/$t.log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$work/$t.log")
  cpu=$(awk '/^cpu/ {print $2 + $3}' "$work/$t.time")
  crashes=$(ls "$work" | grep -c '^crash-' || true)
  per=$(awk -v r="${runs:-0}" -v c="${cpu:-0}" 'BEGIN {printf "%.0f", (c > 0 ? r / c : 0)}')
  printf '%-18s %10s %10s %12s %8s\n' "$t" "${runs:-?}" "${rate:-?}" "$per" "$crashes"
  [ $rc -eq 0 ] || { echo "$t ended with $rc:"; tail -20 "$work/$t.log"; }
done
