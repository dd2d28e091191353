#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the object file benchmark and prints how reading and writing an object file compare
# with plain stream copies of the same bytes (wall-clock time, ratio > 1 means slower).
#
#   bench/object_file_ratio.sh [BENCH_BINARY [BENCHMARK_OPTIONS...]]
#
# BENCH_BINARY defaults to build/bench/object_file_bench under the repository root; further
# options go to the benchmark (for example --benchmark_min_time=2 or --benchmark_repetitions=5,
# in which case the medians are compared).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/bench/object_file_bench}"
[ $# -gt 0 ] && shift
if [ ! -x "$bin" ]; then
  echo "object_file_ratio: no benchmark program at $bin (build with -DKALVOR_BENCH=ON)" >&2
  exit 1
fi

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=json "$@" >"$json"

python3 - "$json" <<'EOF'
import json
import sys

with open(sys.argv[1]) as f:
    doc = json.load(f)

to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
runs = {}
for b in doc["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit(f"object_file_ratio: {b['name']} failed: {b.get('error_message', '')}")
    # With repetitions, compare medians; otherwise the single run.
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
    else:
        name = b.get("run_name", b["name"])
        if name in runs:
            continue
    runs[name] = b["real_time"] * to_ns[b.get("time_unit", "ns")]

def time_of(name):
    for key, t in runs.items():
        if key == name or key.startswith(name + "/"):
            return t
    sys.exit(f"object_file_ratio: {name} is missing from the results")

read = time_of("BM_RdfCfg")
write = time_of("BM_WrfCfgAtomicFsync")
ifs = time_of("BM_IfstreamRead")
ofs_sync = time_of("BM_OfstreamWrite/new_file_fsync")
ofs = time_of("BM_OfstreamWrite/new_file")
ofs_over = time_of("BM_OfstreamWrite/overwrite")

def line(what, a, a_name, b, b_name):
    print(f"{what}: {a_name} {a:.0f} ns / {b_name} {b:.0f} ns = {a / b:.2f}")

ctx = doc.get("context", {})
print(f"object file: {ctx.get('object_bytes', '?')} bytes in {ctx.get('file_dir', '?')}")
line("read", read, "rdf_cfg", ifs, "ifstream read")
line("write", write, "wrf_cfg (atomic, fsync)", ofs_sync, "ofstream new file + fsync")
line("write", write, "wrf_cfg (atomic, fsync)", ofs, "ofstream new file, no fsync")
line("write", write, "wrf_cfg (atomic, fsync)", ofs_over, "ofstream overwrite, no fsync")
EOF
