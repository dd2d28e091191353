#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the programs write, seen by strace: kalvorctl demo-files, archive and report run from a
# folder of their own on an object elsewhere, and the station started under Xvfb in the
# object's folder, all with XDG_RUNTIME_DIR unset (a login by su, a service). Every file or
# folder they create, open for writing, rename, remove or change must be in the home folder
# or the object's folder (devices under /dev aside: the line is a pseudo-terminal); nothing in
# the folder a command was run from, nothing in /tmp; and Qt says nothing about a runtime
# folder. Skipped (77) without strace or Xvfb (scripts/setup installs both).
#   tests/app/file_writes_test.sh KALVORCTL KALVOR
set -euo pipefail
ctl=$(realpath "${1:?kalvorctl}")
kalvor=$(realpath "${2:?kalvor}")
for p in strace Xvfb; do
  command -v $p >/dev/null || { echo "SKIP: $p is not installed (scripts/setup installs it)"; exit 77; }
done
scratch=$(mktemp -d /tmp/kalvor-writes.XXXXXX)
sim= xvfb=
cleanup() {
  for p in $sim $xvfb; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "file writes test: $*" >&2; exit 1; }
home=$scratch/home obj=$scratch/plant elsewhere=$scratch/elsewhere
mkdir -p "$home" "$obj" "$elsewhere"
export HOME=$home
unset XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_DATA_HOME XDG_CONFIG_HOME

# strace of one command and the processes it starts (one trace file each); `cwd` is where it
# runs (relative paths are taken from there).
traced() {
  local name=$1 cwd=$2
  shift 2
  (cd "$cwd" && strace -ff -qq -y -e trace=%file -o "$scratch/$name.strace" "$@") \
    >"$scratch/$name.out" 2>"$scratch/$name.err" || { cat "$scratch/$name.err" >&2; fail "$name failed"; }
  grep -qi 'runtime' "$scratch/$name.err" && { cat "$scratch/$name.err" >&2; fail "$name speaks of a runtime folder"; }
  check_writes "$name" "$cwd"
}

# The paths a trace wrote to, one a line: calls that create, open for writing, rename, link,
# remove or change the mode of a path, and succeeded or found the path already there.
written() {
  awk -v cwd="$2" '
    # A failed call wrote nothing, except that a folder found already there is used.
    / = -1 / && !/ = -1 EEXIST/ { next }
    {
      line = $0
      call = line; sub(/\(.*/, "", call)
      writes = call ~ /^(creat|mkdir|mkdirat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|unlink|unlinkat|rmdir|chmod|fchmodat|truncate|utimensat|mknod|mknodat)$/
      if (call ~ /^(open|openat|openat2)$/ && line ~ /O_(WRONLY|RDWR|CREAT|TRUNC)/) writes = 1
      if (!writes) next
      # Every quoted path of the call, with the folder of a dirfd argument (-y: "3</dir>").
      rest = line; dir = ""
      if (match(rest, /^[a-z0-9_]+\([0-9]+<[^>]*>/)) { dir = substr(rest, RSTART, RLENGTH); sub(/^[^<]*</, "", dir); sub(/>$/, "", dir) }
      while (match(rest, /"[^"]*"/)) {
        p = substr(rest, RSTART + 1, RLENGTH - 2)
        rest = substr(rest, RSTART + RLENGTH)
        if (p !~ /^\//) p = (dir != "" ? dir : cwd) "/" p
        print call (/ = -1 EEXIST/ ? "(there)" : "") " " p
      }
    }' "$scratch/$1".strace.*
}

check_writes() {
  local name=$1 cwd=$2 bad
  written "$name" "$cwd" >"$scratch/$name.writes"
  bad=$(awk -v home="$home/" -v obj="$obj/" '
    { p = $2 }
    index(p "/", home) == 1 || index(p "/", obj) == 1 || p ~ /^\/dev\// { next }
    # Making the folders above the home or the object'"'"'s folder, which are there already.
    $1 ~ /\(there\)$/ && (index(home, p "/") == 1 || index(obj, p "/") == 1) { next }
    { print }' "$scratch/$name.writes")
  [ -z "$bad" ] || fail "$name wrote outside the home and the object's folder:
$bad"
  echo "file writes test: $name: $(wc -l <"$scratch/$name.writes") writes, all in the home or the object's folder"
}

traced demo-files "$elsewhere" "$ctl" demo-files "$obj"
printf '[line]\nquiet_ms=50\n' >"$obj/kalvor.ini"

line=$obj/line
"$ctl" simulate --object "$obj/demo.dt" --types "$obj/pHtip.tp" --archive-records 20 \
  --link "$line" >/dev/null 2>"$scratch/simulate.log" &
sim=$!
for _ in $(seq 200); do [ -L "$line" ] && break; sleep 0.05; done
[ -L "$line" ] || fail "the simulator made no line: $(cat "$scratch/simulate.log")"

traced archive "$elsewhere" "$ctl" archive --all --object "$obj/demo.dt" --types "$obj/pHtip.tp" \
  --port "COM1=$line" --tick-ms 10 --timeout 120
[ -f "$obj/history.sqlite" ] || fail "archive kept no history in the object's folder"
traced report "$elsewhere" "$ctl" report --instrument 1 --object "$obj/demo.dt" --types "$obj/pHtip.tp" \
  --from "$(date -d '-400 days' +%F)" --to "$(date +%F)" --out "$obj/report.pdf"
[ -s "$obj/report.pdf" ] || fail "report wrote no PDF"
[ -z "$(ls -A "$elsewhere")" ] || fail "a command wrote into the folder it was run from: $(ls -A "$elsewhere")"

# The station on a display of its own, in the object's folder, until every panel has a reading.
exec 5>"$scratch/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 5>&-
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
disp=$(head -1 "$scratch/display")
[ -n "$disp" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
DISPLAY=":$disp" QT_QPA_PLATFORM=xcb traced station "$obj" timeout 120 "$kalvor" \
  --port "COM1=$line" --connect --screenshot "$obj/shot.png"
[ -s "$obj/shot.png" ] || fail "the station took no picture"
echo "file writes test: demo-files, archive, report and the station wrote only in the home and the object's folder"
