#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "Принять всё" at plant size through Debian's ser2net: INSTRUMENTS instruments (15) of RECORDS
# records (2000) at 19200 baud, 1 % of the answer bytes garbled, kalvorctl at [line]
# quiet_ms=QUIET (50) through ACCEPTER (rfc2217 or tcp). The simulator writes its archives as
# the station's files would hold them (--archive-log): every file received through the server,
# and those of a read of the same simulator over its own pty, are compared with them record by
# record (bench/archive_compare.py). Prints the time each read took and the outcome.
#   bench/net_harvest.sh [INSTRUMENTS] [RECORDS] [QUIET] [ACCEPTER] [build/kalvorctl]
# LOCAL=0 leaves out the read over the pty.
set -u
N=${1:-15}
RECORDS=${2:-2000}
QUIET=${3:-50}
ACCEPTER=${4:-rfc2217}
CTL=$(readlink -f "${5:-build/kalvorctl}")
COMPARE=$(dirname "$(readlink -f "$0")")/archive_compare.py
[ -x "$CTL" ] || { echo "net_harvest: $CTL not built" >&2; exit 2; }
renice -n 10 $$ >/dev/null
W=$(mktemp -d /tmp/kalvor-harvest-XXXXXX)
PIDS=()
# KEEP=1 keeps the work folder (the files of both reads) for a look afterwards.
trap 'for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done; [ -z "${KEEP:-}" ] && rm -rf "$W"' EXIT
"$CTL" demo-files "$W" --instruments "$N" --speed 2 >/dev/null
cd "$W" || exit 1
(exec "$CTL" simulate --object demo.dt --types pHtip.tp --link "$W/line" --pace --noise 0.01 \
    --turnaround 5 --archive-records "$RECORDS" --archive-log "$W/archives.txt" >/dev/null 2>&1) &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$W/line" ] && break; sleep 0.1; done
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
if [ "$ACCEPTER" = rfc2217 ]; then ACC="telnet(rfc2217),tcp"; else ACC="tcp"; fi
printf 'connection: &line\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,19200n81,local\n' \
    "$ACC" "$PORT" "$(readlink -f "$W/line")" >"$W/ser2net.yaml"
/usr/sbin/ser2net -n -d -c "$W/ser2net.yaml" >"$W/ser2net.log" 2>&1 &
PIDS+=($!)
sleep 1
for st in local net; do
    mkdir -p "$W/$st/data"
    cp demo.dt pHtip.tp "$W/$st/"
done
printf '[line]\nquiet_ms=50\n' >"$W/local/kalvor.ini"
[ "$QUIET" -lt 1000 ] && printf '[line]\nquiet_ms=%s\n' "$QUIET" >"$W/net/kalvor.ini"
read_all() {  # FOLDER PORT
    local t0=$SECONDS
    (cd "$1" && "$CTL" archive --all --timeout 36000 --object demo.dt --types pHtip.tp \
        --port COM1="$2" >"$1/archive.out" 2>&1)
    local rc=$?
    echo "$(basename "$1"): rc $rc, $((SECONDS - t0)) s"
    grep "записей" "$1/archive.out" | sed 's/^/  /'
}
[ "${LOCAL:-1}" != 0 ] && read_all "$W/local" "$W/line"
read_all "$W/net" "$ACCEPTER://127.0.0.1:$PORT"
if [ "${LOCAL:-1}" != 0 ]; then
    echo "over the pty:"
    python3 "$COMPARE" "$W/archives.txt" "$W/local" | sed 's/^/  /'
fi
echo "through $ACCEPTER at quiet_ms=$QUIET:"
python3 "$COMPARE" "$W/archives.txt" "$W/net" | sed 's/^/  /'
