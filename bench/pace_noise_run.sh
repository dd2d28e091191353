#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Readings on a noisy paced line: 15 instruments at 19200 baud, 1 % of the answer bytes
# garbled, [line] quiet_ms=50, for ten minutes (or SECONDS). Every reading taken is compared
# with what the simulator sent; "foreign" counts those it never sent and must be 0. As root the
# simulator's thread runs at a real-time priority, so that a loaded machine does not make it
# answer later than the instruments it plays (see bench/pace_run.cpp).
#   bench/pace_noise_run.sh [SECONDS] [build/bench/pace_run]
set -e
SECONDS_RUN=${1:-600}
RUN=${2:-build/bench/pace_run}
[ -x "$RUN" ] || { echo "pace_noise_run: $RUN not built" >&2; exit 2; }
exec "$RUN" --instruments 15 --baud 19200 --turnaround 5 --quiet-ms 50 --noise 0.01 \
    --seconds "$SECONDS_RUN" $( [ "$(id -u)" = 0 ] && echo --realtime )
