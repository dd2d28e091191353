#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the line benchmarks and prints their costs as ratios to what the line itself takes at
# 115200 baud (10 bits a byte): the engine must stay under a thousandth of the line time.
set -euo pipefail
bin=${1:-build/bench/line_bench}
shift || true
if [ ! -x "$bin" ]; then
  echo "line_ratio: $bin is missing; build the project first (scripts/test or cmake --build build)" >&2
  exit 1
fi
"$bin" --benchmark_format=json "$@" 2>/dev/null | python3 -c '
import json, sys
res = {b["name"].split("/")[0]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def ns(name):
    b = res[name]
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale
byte_ns = 10 / 115200 * 1e9
tick_ns = 100e6
t = ns("BM_EngineTick")
f_per_byte = ns("BM_Frchk") / 32
rec_ns = ns("BM_ArchiveRecords")
line_records = 115200 / 10 / 24
print(f"engine tick: {t:.0f} ns = {t / tick_ns:.2e} of its 100 ms period")
print(f"engine tick vs one byte time at 115200 baud ({byte_ns:.0f} ns): {t / byte_ns:.2e}")
print(f"frchk per byte: {f_per_byte:.2f} ns = {f_per_byte / byte_ns:.2e} of a byte time")
print(f"archive records: {1e9 / rec_ns:.0f} per second decoded and formatted; the line carries {line_records:.0f}: ratio {1e9 / rec_ns / line_records:.0f}")
'
