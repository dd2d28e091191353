#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a plant's PC and its administrator get it: cpack builds it from the
# existing build folder; its control fields and maintainer (no placeholder in a release build),
# conffiles, copyright (against what the programs link), changelog and manual pages (English and
# Russian) are checked, and lintian (when installed) must find no error or warning that the
# package's overrides do not explain. dpkg -x unpacks it into a scratch root and the unpacked programs run
# from there: --version and --help without a display, kalvorctl demo-files (with the picture),
# and the station (offscreen) on that demo object, whose instruments the unpacked kalvorctl
# simulates, until every panel shows a reading. Last, dpkg -i installs it twice into another
# scratch root: an edit of /etc/kalvor/kalvor.ini survives the second installation. That part
# needs root; without it the test ends with 77 (skipped) after everything else has passed.
#   packaging/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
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

# The maintainer: the same in the control field, the copyright and the changelog, and in a
# release build (-DKALVOR_RELEASE=ON) not the placeholder.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
release=$(sed -n 's/^KALVOR_RELEASE:BOOL=//p' "$build/CMakeCache.txt")
"$here/check_maintainer.sh" "$maintainer" "${release:-OFF}" || fail "the maintainer is not set for a release"

# The extended description as Debian shows it: lines within 80 characters.
dpkg-deb -f "$deb" Description | awk 'length > 80 { bad = 1; print "too long: " $0 } END { exit bad }' >&2 ||
  fail "description lines longer than 80 characters"
# The computer's own kalvor.ini is a conffile.
dpkg-deb --info "$deb" conffiles | grep -qx '/etc/kalvor/kalvor.ini' ||
  fail "/etc/kalvor/kalvor.ini is not a conffile"

if command -v lintian >/dev/null; then
  allow_root=()
  [ "$(id -u)" -ne 0 ] || allow_root=(--allow-root)
  # Overridden tags are the accepted ones (packaging/lintian-overrides); any other error or
  # warning fails.
  lintian "${allow_root[@]}" --fail-on error,warning --show-overrides "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian reports errors or warnings"; }
  echo "package test: lintian: $(grep -c . "$scratch/lintian.log" || true) lines"
  cat "$scratch/lintian.log"
else
  echo "package test: lintian is not installed (scripts/setup installs it); not run"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/kalvor usr/bin/kalvorctl usr/share/kalvor/kalvor.ini etc/kalvor/kalvor.ini \
         usr/share/applications/kalvor.desktop usr/share/icons/hicolor/scalable/apps/kalvor.svg \
         usr/share/man/man1/kalvorctl.1.gz usr/share/man/man1/kalvor.1.gz \
         usr/share/man/ru/man1/kalvorctl.1.gz usr/share/man/ru/man1/kalvor.1.gz \
         usr/share/doc/kalvor/copyright usr/share/doc/kalvor/changelog.gz \
         usr/share/lintian/overrides/kalvor; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
# The manual pages, English where man looks without a Russian locale and Russian under ru:
# they render without warnings and lexgrog finds their names.
"$here/check_manpages.sh" "$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/ru/man1/*.1.gz ||
  fail "the manual pages are not right"
zgrep -q '^\.SH NAME' "$root/usr/share/man/man1/kalvor.1.gz" || fail "man1/kalvor.1 is not the English page"
zgrep -q '^\.SH ИМЯ' "$root/usr/share/man/ru/man1/kalvor.1.gz" || fail "ru/man1/kalvor.1 is not the Russian page"
cmp -s "$root/etc/kalvor/kalvor.ini" "$root/usr/share/kalvor/kalvor.ini" ||
  fail "/etc/kalvor/kalvor.ini does not start as the shipped defaults"
grep -qx 'Exec=kalvor' "$root/usr/share/applications/kalvor.desktop" || fail "menu entry does not start kalvor"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kalvor.desktop"
fi

grep -qxF "Upstream-Contact: $maintainer" "$root/usr/share/doc/kalvor/copyright" ||
  fail "the copyright's contact is not the maintainer $maintainer"
# One version: the package's, the changelog's and the programs'.
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/usr/share/doc/kalvor/changelog.gz" >"$scratch/changelog"
got=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$got" = "$version" ] || fail "the changelog's last entry is $got, the package is $version"
got=$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer)
[ "$got" = "$maintainer" ] || fail "the changelog's last entry is by $got, the package's maintainer is $maintainer"
# Both programs give it with the licence on the line below; the station without a display.
"$root/usr/bin/kalvorctl" --version >"$scratch/version"
got=$(head -1 "$scratch/version")
[ "$got" = "kalvorctl $version" ] || fail "kalvorctl --version says '$got', the package is $version"
sed -n 2p "$scratch/version" | grep -q 'GPL-3.0-or-later' || fail "kalvorctl --version names no licence"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/kalvor" --version >"$scratch/version"
got=$(head -1 "$scratch/version")
[ "$got" = "kalvor $version" ] || fail "kalvor --version says '$got', the package is $version"
sed -n 2p "$scratch/version" | grep -q 'GPL-3.0-or-later' || fail "kalvor --version names no licence"

# The licence: GPL-3+ for the package's files, every linked library named with the licence its
# own copyright file gives (checked against dpkg-query and those files).
"$here/check_copyright.sh" "$root/usr/share/doc/kalvor/copyright" \
  "$root/usr/bin/kalvor" "$root/usr/bin/kalvorctl" || fail "the copyright file is not right"
# ... and its usage, which names the manual page that is there.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/kalvor" --help >"$scratch/help" ||
  fail "kalvor --help did not end with 0"
grep -q 'man kalvor' "$scratch/help" || fail "kalvor --help does not name man kalvor"

# A demo object in a folder without kalvor.ini: the programs must take the installed one.
work=$scratch/demo
mkdir -p "$work"
# demo-files alone makes the whole demo, its picture too, without a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/kalvorctl" demo-files "$work" >/dev/null
[ "$(head -c 3 "$work/plant.jpg" | od -An -tx1 | tr -d ' ')" = ffd8ff ] ||
  fail "kalvorctl demo-files wrote no JPEG picture"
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

# dpkg -i twice into a scratch root (its own database; the libraries it depends on are not in
# it, hence --force-depends): the administrator's edit of the conffile stays.
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: dpkg -i into a scratch root needs root; that part skipped"
  exit 77
fi
inst=$scratch/installed
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
touch "$inst/var/lib/dpkg/status" "$inst/var/lib/dpkg/available"
install_deb() {
  dpkg --root="$inst" --log="$scratch/dpkg.log" --force-depends -i "$deb" </dev/null \
    >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out" >&2; fail "dpkg -i failed"; }
}
install_deb
ini=$inst/etc/kalvor/kalvor.ini
sed -i 's|^COM1=.*|COM1=/dev/ttyUSB0|' "$ini"
cp "$ini" "$scratch/edited.ini"
install_deb
cmp -s "$ini" "$scratch/edited.ini" || fail "reinstalling lost the edit of /etc/kalvor/kalvor.ini"
grep -qx 'COM1=/dev/ttyS0' "$inst/usr/share/kalvor/kalvor.ini" || fail "the shipped kalvor.ini changed"
dpkg --root="$inst" -s kalvor | grep -qx 'Status: install ok installed' || fail "kalvor is not installed"
echo "package test: installed twice with dpkg -i; the edited /etc/kalvor/kalvor.ini was kept"
