#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The refresh period of 15 instruments at 19200 baud reached through Debian's ser2net as
# RFC 2217, 1 % of the answer bytes garbled, [line] quiet_ms=50: the median and the 95th
# percentile of the time between two readings of an instrument, and the mean, each against what
# the line needs per cycle (the line time of every request and answer plus the quiet time after
# it). Goal: a median at most 1.3 times the bound.
#   bench/net_pace_ratio.sh [SECONDS] [build/bench/pace_run]
set -e
SECONDS_RUN=${1:-120}
RUN=${2:-build/bench/pace_run}
[ -x "$RUN" ] || { echo "net_pace_ratio: $RUN not built (cmake --build build --target pace_run)" >&2; exit 2; }
OUT=$("$RUN" --instruments 15 --baud 19200 --turnaround 5 --quiet-ms 50 --noise 0.01 \
    --server rfc2217 --seconds "$SECONDS_RUN" $( [ "$(id -u)" = 0 ] && echo --realtime ))
echo "$OUT"
echo "$OUT" | python3 -c '
import json, sys
r = json.load(sys.stdin)
t = r["refresh_ms"]
b = r["bound_ms"]
print("RFC 2217, quiet %d ms, noise %g: refresh median %.0f ms, p95 %.0f ms, mean %.0f ms; "
      "line bound %.0f ms; ratio median %.2f, p95 %.2f, mean %.2f (goal: median at most 1.3); "
      "readings %d, foreign %d, late bytes %d" % (
          r["quiet_ms"], r["noise"], t["median"], t["p95"], t["mean"], b, t["median"] / b,
          t["p95"] / b, t["mean"] / b, r["readings"], r["foreign"], r["late_bytes"]))
# The noise makes the line carry more than one exchange per reading (a damaged answer is asked
# for again); against the bound with those exchanges the rest is the station'"'"'s own.
tries = r["requests"] / max(1, r["readings"])
print("requests per reading %.2f; ratio median against the bound with them %.2f" % (
      tries, t["median"] / (b * tries)))'
