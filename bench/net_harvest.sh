#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "Принять всё" at plant size through Debian's ser2net: INSTRUMENTS instruments (15) of RECORDS
# records (2000) at 19200 baud, 1 % of the answer bytes garbled, kalvorctl at [line]
# quiet_ms=QUIET (50) through ACCEPTER (rfc2217 or tcp). The same simulator is read once over
# its own pty as the reference; the files received through the server must be byte for byte
# the same, every one with RECORDS records. Prints the time each read took and the outcome.
#   bench/net_harvest.sh [INSTRUMENTS] [RECORDS] [QUIET] [ACCEPTER] [build/kalvorctl]
set -u
N=${1:-15}
RECORDS=${2:-2000}
QUIET=${3:-50}
ACCEPTER=${4:-rfc2217}
CTL=$(readlink -f "${5:-build/kalvorctl}")
[ -x "$CTL" ] || { echo "net_harvest: $CTL not built" >&2; exit 2; }
renice -n 10 $$ >/dev/null
W=$(mktemp -d /tmp/kalvor-harvest-XXXXXX)
PIDS=()
# KEEP=1 keeps the work folder (the files of both reads) for a look afterwards.
trap 'for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done; [ -z "${KEEP:-}" ] && rm -rf "$W"' EXIT
"$CTL" demo-files "$W" --instruments "$N" --speed 2 >/dev/null
cd "$W" || exit 1
(exec "$CTL" simulate --object demo.dt --types pHtip.tp --link "$W/line" --pace --noise 0.01 \
    --turnaround 5 --archive-records "$RECORDS" >/dev/null 2>&1) &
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
read_all "$W/local" "$W/line"
read_all "$W/net" "$ACCEPTER://127.0.0.1:$PORT"
(cd "$W/local" && find . -path ./archive.out -prune -o -type f -path '*data*' -print | sort) >"$W/files"
SAME=0
DIFF=0
while read -r f; do
    if cmp -s "$W/local/$f" "$W/net/$f"; then
        SAME=$((SAME + 1))
    else
        DIFF=$((DIFF + 1))
        echo "differs: $f"
        diff "$W/local/$f" "$W/net/$f" | head -6 | sed 's/^/  /'
    fi
done <"$W/files"
echo "through $ACCEPTER at quiet_ms=$QUIET: $SAME of $((SAME + DIFF)) archive files byte for byte as over the pty"
