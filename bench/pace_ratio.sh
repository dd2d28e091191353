#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The refresh period of 15 instruments at 19200 baud, the simulator pacing its answers at the
# line speed and answering 5 ms after each request: with the default second of quiet and with
# a quiet time of 50 ms ([line] quiet_ms=50 in kalvor.ini), each against what the line needs
# per cycle (the line time of every request and answer plus the quiet time after it).
#   bench/pace_ratio.sh [build/bench/pace_run]
set -e
RUN=${1:-build/bench/pace_run}
[ -x "$RUN" ] || { echo "pace_ratio: $RUN not built (cmake --build build --target pace_run)" >&2; exit 2; }
for QUIET in 1000 50; do
    CYCLES=3
    [ "$QUIET" -lt 1000 ] && CYCLES=20
    OUT=$("$RUN" --instruments 15 --baud 19200 --turnaround 5 --quiet-ms "$QUIET" --cycles "$CYCLES")
    echo "$OUT"
    echo "$OUT" | python3 -c '
import json, sys
r = json.load(sys.stdin)
goal = "" if r["quiet_ms"] >= 1000 else "  (goal: at most 1.5)"
print("quiet %4d ms: refresh period %6.0f ms (instruments %.0f..%.0f ms), line bound %6.0f ms, "
      "ratio %.2f%s" % (r["quiet_ms"], r["refresh_ms"]["mean"], r["refresh_ms"]["min"],
                        r["refresh_ms"]["max"], r["bound_ms"], r["ratio"], goal))'
done
