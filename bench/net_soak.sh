#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A plant's line for a long run: 15 simulated instruments at 19200 baud behind Debian's ser2net
# (RFC 2217), 1 % of the answer bytes garbled, kalvorctl polling at [line] quiet_ms=50 and
# publishing to a mosquitto broker, archives harvested into the history and the plant's
# PostgreSQL server. Faults on the way: the device server killed and started again, the poll
# process stopped for 7 s several times, the broker stopped for 10 s, the database down during
# a harvest. At the end it prints readings sent (by the simulator), printed (by poll),
# published (received from the broker), wrong (a value the simulator did not send to that
# instrument) and stale (printed or published with a time more than a second away from when
# the simulator sent it), records harvested and stored (history file and server), and the
# refresh period (median and 95th percentile of the time between two readings of one
# instrument).
#   bench/net_soak.sh [MINUTES] [build/kalvorctl]      (25 minutes by default)
# Everything runs at nice 10 so that the machine stays usable.
set -u
MINUTES=${1:-25}
CTL=$(readlink -f "${2:-build/kalvorctl}")
RECORDS=${RECORDS:-70}
[ -x "$CTL" ] || { echo "net_soak: $CTL not built" >&2; exit 2; }
for p in ser2net mosquitto mosquitto_sub psql sqlite3 python3; do
    command -v "$p" >/dev/null || [ -x "/usr/sbin/$p" ] || { echo "net_soak: $p missing (scripts/setup)" >&2; exit 2; }
done
PGBIN=$(dirname "$(command -v initdb 2>/dev/null || ls -d /usr/lib/postgresql/*/bin/initdb | sort | tail -1)")
[ -x "$PGBIN/pg_ctl" ] || { echo "net_soak: PostgreSQL server programs missing" >&2; exit 2; }
renice -n 10 $$ >/dev/null

W=$(mktemp -d /tmp/kalvor-soak-XXXXXX)
chmod 755 "$W"  # the database server's own user works in a folder below
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
    [ -n "${PG_AS+x}" ] && $PG_AS "$PGBIN/pg_ctl" -D "$W/pg/data" -m immediate -w stop >/dev/null 2>&1
    [ -z "${KEEP:-}" ] && rm -rf "$W"
}
trap cleanup EXIT
PORTS=($(python3 -c 'import socket
ss = [socket.socket() for _ in range(3)]
for s in ss: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in ss))'))
free_port() { echo "${PORTS[$1]}"; }
say() { echo "net_soak: $(date +%T) $*" >&2; }

# ---- the station's folder and the line ----
"$CTL" demo-files "$W" --instruments 15 --speed 2 >/dev/null
cd "$W" || exit 1
(exec "$CTL" simulate --object demo.dt --types pHtip.tp --link "$W/line" --pace --noise 0.01 \
    --turnaround 5 --log "$W/sent.log" --archive-records "$RECORDS" >/dev/null 2>"$W/sim.err") &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$W/line" ] && break; sleep 0.1; done
DEV=$(readlink -f "$W/line")
S2N_PORT=$(free_port 0)
cat >"$W/ser2net.yaml" <<EOF
connection: &line
  accepter: telnet(rfc2217),tcp,127.0.0.1,$S2N_PORT
  connector: serialdev,$DEV,19200n81,local
EOF
start_ser2net() {
    /usr/sbin/ser2net -n -d -c "$W/ser2net.yaml" >>"$W/ser2net.log" 2>&1 &
    S2N=$!
    PIDS+=($S2N)
    sleep 1
}
start_ser2net

# ---- the broker ----
MQ_PORT=$(free_port 1)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$MQ_PORT" >"$W/mosquitto.conf"
start_broker() {
    mosquitto -c "$W/mosquitto.conf" >>"$W/mosquitto.log" 2>&1 &
    MQ=$!
    PIDS+=($MQ)
    sleep 1
}
start_broker
mosquitto_sub -h 127.0.0.1 -p "$MQ_PORT" -q 1 -c -i kalvor-soak-sub -t 'kalvor/+/+/reading' \
    >"$W/published.json" 2>/dev/null &
SUB=$!
PIDS+=($SUB)

# ---- the plant's database ----
mkdir -p "$W/pg"
PG_AS=""
if [ "$(id -u)" = 0 ]; then
    PG_AS="runuser -u postgres --"
    chown postgres "$W/pg"
fi
PG_PORT=$(free_port 2)
echo "soak-secret" >"$W/pg/pw"
chmod 644 "$W/pg/pw"
(cd "$W/pg" && $PG_AS "$PGBIN/initdb" -D "$W/pg/data" -U kalvor --pwfile="$W/pg/pw" \
    --auth=scram-sha-256 -E UTF8 --locale=C --no-sync >"$W/pg/initdb.log" 2>&1) || { say "initdb failed"; exit 1; }
pg() { (cd "$W/pg" && $PG_AS "$PGBIN/pg_ctl" -D "$W/pg/data" -l "$W/pg/server.log" -w -t 120 \
    -o "-p $PG_PORT -h 127.0.0.1 -k $W/pg -c fsync=off" "$@" >/dev/null 2>&1); }
pg start
PGPASSWORD=soak-secret psql -XAtq -h 127.0.0.1 -p "$PG_PORT" -U kalvor -d postgres -c "CREATE DATABASE plant" >/dev/null
echo "soak-secret" >"$W/history.pw"
chmod 600 "$W/history.pw"

cat >"$W/kalvor.ini" <<EOF
[line]
quiet_ms=50
[mqtt]
host=127.0.0.1
port=$MQ_PORT
qos=1
[history]
url=postgresql://kalvor@127.0.0.1:$PG_PORT/plant
password_file=$W/history.pw
station=soak
EOF
URL="rfc2217://127.0.0.1:$S2N_PORT"
ctl() { "$CTL" "$@" --object demo.dt --types pHtip.tp --port COM1="$URL"; }

# ---- polling with faults ----
TOTAL=$((MINUTES * 60))
HALF=$((TOTAL / 2))
poll_phase() {  # SECONDS, with the faults of the phase
    local len=$1 phase=$2
    (exec "$CTL" poll --reconnect --object demo.dt --types pHtip.tp --port COM1="$URL" \
        >>"$W/printed.json" 2>>"$W/poll.err") &
    local poll=$!
    PIDS+=($poll)
    local t=0 fault_done=""
    while [ $t -lt "$len" ]; do
        sleep 10
        t=$((t + 10))
        if [ "$phase" = 1 ] && [ -z "$fault_done" ] && [ $t -ge $((len / 2)) ]; then
            fault_done=1
            say "device server killed"; kill -9 "$S2N"; wait "$S2N" 2>/dev/null; sleep 5; start_ser2net; say "device server back"
        fi
        if [ "$phase" = 2 ] && [ -z "$fault_done" ] && [ $t -ge $((len / 2)) ]; then
            fault_done=1
            say "broker stopped"; kill "$MQ"; wait "$MQ" 2>/dev/null; sleep 10; start_broker; say "broker back"
        fi
        if [ $((t % 120)) -ge 60 ] && [ $((t % 120)) -lt 70 ]; then
            say "poll stopped for 7 s"; kill -STOP "$poll"; sleep 7; kill -CONT "$poll"; t=$((t + 7))
        fi
    done
    kill -INT "$poll"
    wait "$poll"
}
say "work folder $W, $MINUTES minutes"
poll_phase "$HALF" 1
say "harvest with the database down"
pg stop
ctl archive --all --timeout 1800 >>"$W/harvest.out" 2>&1
pg start
poll_phase $((TOTAL - HALF)) 2
say "harvest of new records with the database back"
kill -USR1 "${PIDS[0]}" 2>/dev/null  # every archive grows by 20 records
sleep 1
ctl archive --all --new --timeout 1800 >>"$W/harvest.out" 2>&1
sleep 3
kill -INT "$SUB" 2>/dev/null
sleep 1

STORED_FILE=$(sqlite3 "$W/history.sqlite" "SELECT count(*) FROM record" 2>/dev/null || echo "?")
STORED_SERVER=$(PGPASSWORD=soak-secret psql -XAtq -h 127.0.0.1 -p "$PG_PORT" -U kalvor -d plant -c "SELECT count(*) FROM kalvor.record" 2>/dev/null || echo "?")
HARVESTED=$(grep -o 'записей [0-9]*' "$W/harvest.out" | awk '{s += $2} END {print s + 0}')

python3 - "$W" "$HARVESTED" "$STORED_FILE" "$STORED_SERVER" <<'EOF'
import json, sys, datetime
w, harvested, stored_file, stored_server = sys.argv[1:5]
sent = {}
count_sent = 0
for line in open(w + "/sent.log"):
    j = json.loads(line)
    count_sent += 1
    sent.setdefault(j["instrument"], []).append((j["t_ms"], j["values"], j["damaged"]))

def find(inst, values, close):
    for t, v, d in sent.get(inst, []):
        if len(v) >= len(values) and all(close(a, b) for a, b in zip(values, v)):
            return t
    return None

same = lambda a, b: a == b
near = lambda a, b: a is not None and b is not None and abs(a - b) <= 1e-5 * max(1.0, abs(b))
printed = wrong = stale = 0
times = {}
for line in open(w + "/printed.json"):
    j = json.loads(line)
    if "values" not in j:
        continue
    printed += 1
    t = find(j["instrument"], j["values"], same)
    if t is None:
        wrong += 1
    elif abs(j["t_ms"] - t) > 1000:
        stale += 1
    times.setdefault(j["instrument"], []).append(j["t_ms"])
published = pwrong = pstale = 0
for line in open(w + "/published.json"):
    try:
        j = json.loads(line)
    except ValueError:
        continue
    published += 1
    values = [s["value"] for s in j["sensors"]]
    t = find(j["instrument"], values, near)
    if t is None:
        pwrong += 1
        continue
    when = datetime.datetime.fromisoformat(j["time"]).timestamp() * 1000
    if abs(when - t) > 2000:  # the payload's time is to the second
        pstale += 1
gaps = sorted(b - a for ts in times.values() for a, b in zip(ts, ts[1:]))
pct = lambda q: gaps[int(q * (len(gaps) - 1))] / 1000 if gaps else 0
print("readings sent %d, printed %d, published %d, wrong %d (published %d), stale %d (published %d)"
      % (count_sent, printed, published, wrong, pwrong, stale, pstale))
print("records harvested %s, stored %s in the history file, %s on the server"
      % (harvested, stored_file, stored_server))
print("refresh period median %.2f s, p95 %.2f s" % (pct(0.5), pct(0.95)))
EOF
grep -h "kalvorctl:" "$W/harvest.out" | grep -v "принято" | tail -40
