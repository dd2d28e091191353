#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the history benchmark and prints its ratios: a new-only harvest of 144 records from
# 60 000 against a full harvest (full harvests of 500 and 1000 records paced at 9600 baud,
# extrapolated along their straight line to 60 000: the real one would take half an hour),
# and inserting 65 535 records against their line time at 115200 baud (24 bytes a record, 10
# bits a byte).
set -euo pipefail
bin=${1:-build/bench/history_bench}
chart_bin=$(dirname "$bin")/history_chart_bench
shift || true
if [ ! -x "$bin" ]; then
  echo "history_ratio: $bin is missing; build it first (cmake --build build --target history_bench)" >&2
  exit 1
fi
"$bin" --benchmark_format=json "$@" 2>/dev/null | python3 -c '
import json, sys
res = {b["name"].split("/")[0] + ("/" + b["name"].split("/")[1] if b["name"].startswith("BM_HarvestFull") else ""): b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def s(name):
    b = res[name]
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
new, full500, full1000 = s("BM_HarvestNewOnly"), s("BM_HarvestFull/500"), s("BM_HarvestFull/1000")
# A straight line through the two full harvests: the fixed part (count, quiet seconds) once,
# the stream per record.
full = full1000 + (full1000 - full500) * (60000 - 1000) / 500
got_new, got_full = res["BM_HarvestNewOnly"]["records"], res["BM_HarvestFull/1000"]["records"]
print(f"new-only harvest: {got_new:.0f} records in {new:.2f} s at 9600 baud")
print(f"full harvest: 500 records in {full500:.2f} s, {got_full:.0f} in {full1000:.2f} s; "
      f"extrapolated to 60000: {full:.0f} s")
print(f"full / new-only: {full / new:.0f}x")
ins = s("BM_HistoryInsert")
line = 65535 * 24 * 10 / 115200
print(f"insert 65535 records: {ins:.3f} s; line time at 115200 baud: {line:.1f} s; ratio {ins / line:.2e} (goal <= 1e-2)")
'
if [ -x "$chart_bin" ]; then
  "$chart_bin" --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
res = {b["name"]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
o, b = res["BM_OpenYearFromHistory"], res["BM_BareReplot"]
recs, pts, to, tb = o["records"], o["points"], o["real_time"], b["real_time"]
print(f"open a year ({recs:.0f} records) from the history into the chart: {to:.1f} ms, "
      f"{pts:.0f} points a series; bare QCustomPlot replot of them: {tb:.1f} ms; "
      f"ratio {to / tb:.1f} (goal <= 2)")
'
fi
