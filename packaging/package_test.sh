#!/usr/bin/env bash
# The Debian package as a plant's PC gets it: cpack builds it from the existing build folder,
# dpkg -x unpacks it into a scratch root, and the unpacked programs run from there: kalvorctl
# --version and kalvor --version against the package's version, and the station (offscreen) on
# a demo object whose instruments the unpacked kalvorctl simulates, until every panel shows a
# reading.
#   packaging/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
scratch=$(mktemp -d /tmp/kalvor-package.XXXXXX)
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cd "$build"
rm -f kalvor_*.deb
cpack -G DEB >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=(kalvor_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one kalvor_*.deb, got: ${debs[*]}"
deb=$build/${debs[0]}

# Dependencies come from the linked libraries, not from a hand-written list.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6core6 libc6 libstdc++6; do
  case ", $depends" in *", $lib "*|*", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/kalvor usr/bin/kalvorctl usr/share/kalvor/kalvor.ini \
         usr/share/applications/kalvor.desktop usr/share/icons/hicolor/scalable/apps/kalvor.svg \
         usr/share/man/man1/kalvorctl.1.gz; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
grep -qx 'Exec=kalvor' "$root/usr/share/applications/kalvor.desktop" || fail "menu entry does not start kalvor"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kalvor.desktop"
fi

# One version: the package's and the program's.
version=$(dpkg-deb -f "$deb" Version)
got=$("$root/usr/bin/kalvorctl" --version)
[ "$got" = "kalvorctl $version" ] || fail "kalvorctl --version says '$got', the package is $version"
# The station answers --version without a display.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/kalvor" --version)
[ "$got" = "kalvor $version" ] || fail "kalvor --version says '$got', the package is $version"

# A demo object in a folder without kalvor.ini: the programs must take the installed one.
work=$scratch/demo
mkdir -p "$work"
"$root/usr/bin/kalvorctl" demo-files "$work" >/dev/null
QT_QPA_PLATFORM=offscreen "$root/usr/bin/kalvor" --make-demo-picture "$work/plant.jpg"
line=$work/line
"$root/usr/bin/kalvorctl" simulate --object "$work/demo.dt" --types "$work/pHtip.tp" \
  --link "$line" >/dev/null 2>"$scratch/simulate.log" &
sim=$!
for _ in $(seq 200); do
  [ -L "$line" ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$scratch/simulate.log" >&2; fail "simulator stopped"; }
  sleep 0.05
done
[ -L "$line" ] || fail "the simulator made no line"

# --screenshot closes the station once every shown panel holds a reading (or 15 s later).
rc=0
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout 120 "$root/usr/bin/kalvor" \
  --port "COM1=$line" --connect --screenshot "$scratch/shot.png" >"$scratch/station.out" \
  2>"$scratch/station.err") || rc=$?
[ $rc -eq 0 ] || { cat "$scratch/station.err" >&2; fail "the installed station ended with $rc"; }
[ -s "$scratch/shot.png" ] || fail "the installed station took no picture"
grep -q 'панелей с показаниями: 4 из 4' "$scratch/station.err" ||
  { cat "$scratch/station.err" >&2; fail "the installed station did not show every instrument's readings"; }
! grep 'kalvor.ini' "$scratch/station.err" || fail "the installed station did not find its kalvor.ini"
[ -f "$work/Kalvr.cfg" ] || fail "the station did not close as the operator would (no Kalvr.cfg)"
echo "package test: $(basename "$deb") unpacked and started (kalvorctl $version)"
