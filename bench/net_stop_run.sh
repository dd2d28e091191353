#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The stopped-station test at length: kalvorctl polling through ser2net (RFC 2217) at
# quiet_ms=50 and 1 % noise is stopped for 7 s ROUNDS times (20 by default); every reading it
# printed (and published, with mosquitto installed) is checked against the simulator's log of
# what each request was given.
#   bench/net_stop_run.sh [ROUNDS] [build/tests/e2e_tests]
set -e
ROUNDS=${1:-20}
RUN=${2:-build/tests/e2e_tests}
[ -x "$RUN" ] || { echo "net_stop_run: $RUN not built" >&2; exit 2; }
exec env KALVOR_STOP_ROUNDS="$ROUNDS" nice -n 10 "$RUN" \
    --gtest_filter='NetPaceE2E.AStoppedStationPrintsNoOldReadingAsNew'
