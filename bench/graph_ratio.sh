#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the current-graph benchmarks and prints how they compare: wrtekgr and rdtekgr of a full
# table against plain stream writes and reads of the same bytes, one sampling step against a
# bare QCustomPlot replot of the same points, and the longest event-loop pause during an
# autosave (off the user-interface thread, and for comparison on it).
#   bench/graph_ratio.sh [BUILD_DIR]        (default build; configure with -DKALVOR_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
for p in graph_file_bench current_graph_bench; do
  [ -x "$build/bench/$p" ] || { echo "graph_ratio: no $build/bench/$p (build with -DKALVOR_BENCH=ON)" >&2; exit 1; }
done
files="$(mktemp)"
ui="$(mktemp)"
trap 'rm -f "$files" "$ui"' EXIT
"$build/bench/graph_file_bench" --benchmark_format=json >"$files"
QT_QPA_PLATFORM=offscreen "$build/bench/current_graph_bench" --benchmark_format=json >"$ui" 2>/dev/null

python3 - "$files" "$ui" <<'PY'
import json
import sys

to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
runs = {}
for path in sys.argv[1:]:
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            name = b.get("run_name", b["name"]).split("/")[0]
            runs[name] = b

def t(name):
    b = runs[name]
    return b["real_time"] * to_ns[b.get("time_unit", "ns")]

def line(what, a, an, b, bn):
    print(f"{what}: {an} {t(a) / 1e6:.1f} ms / {bn} {t(b) / 1e6:.1f} ms = {t(a) / t(b):.2f}")

line("write", "BM_Wrtekgr", "wrtekgr (atomic, fsync)", "BM_OfstreamWriteFsync", "ofstream + fsync")
line("read", "BM_Rdtekgr", "rdtekgr", "BM_IfstreamRead", "ifstream read")
line("step", "BM_SamplingStep", "sampling step + replot", "BM_BareReplot", "bare replot")
print(f"autosave: longest event-loop pause {runs['BM_AutosavePause']['worst_pause_ms']:.1f} ms"
      f" (written on the GUI thread: {runs['BM_SaveOnGuiThreadPause']['worst_pause_ms']:.1f} ms)")
PY
