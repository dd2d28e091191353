#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station's command line as an administrator meets it, without a display: --help and -h
# print the usage and exit 0 before Qt starts; a mistyped option is refused with the usage and
# exit 2 instead of being taken for the service code, and the station does not start (no
# ~/Kalvor appears); so is a port override that cannot be taken.
#   tests/app/command_line_test.sh KALVOR
set -euo pipefail
kalvor=$(realpath "${1:?kalvor program}")
scratch=$(mktemp -d /tmp/kalvor-cmdline.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "command line test: $*" >&2; exit 1; }
mkdir -p "$scratch/home"
cd "$scratch/home"

run() {
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME HOME="$scratch/home" \
    "$kalvor" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
}

for help in --help -h; do
  run "$help"
  [ $rc -eq 0 ] || { cat "$scratch/err" >&2; fail "kalvor $help ended with $rc"; }
  [ ! -s "$scratch/err" ] || { cat "$scratch/err" >&2; fail "kalvor $help wrote to stderr"; }
  for text in 'Использование: kalvor [СЕРВИСНЫЙ_КОД [МАСТЕР_КОД]]' '--port COMn=ПУТЬ' \
      '--connect' '--screenshot ФАЙЛ.png' '--make-demo-picture ФАЙЛ.jpg' '--version' \
      '/etc/kalvor/kalvor.ini' 'man kalvor' 'DISPLAY для платформы xcb'; do
    grep -qF -- "$text" "$scratch/out" || { cat "$scratch/out"; fail "kalvor $help lacks '$text'"; }
  done
done

# A mistyped option, alone, after a code or in the --opt=value form.
for args in "--bogus" "/zentak --conect" "--porty=COM1=/dev/ttyS0" "-x" "/zentak -conect"; do
  # shellcheck disable=SC2086
  run $args
  [ $rc -eq 2 ] || fail "kalvor $args ended with $rc, not 2"
  bad=${args##* }
  grep -qF "kalvor: неизвестный параметр $bad" "$scratch/err" || { cat "$scratch/err" >&2; fail "kalvor $args: no reason"; }
  grep -qF 'Использование: kalvor' "$scratch/err" || fail "kalvor $args: no usage"
  [ ! -s "$scratch/out" ] || fail "kalvor $args wrote to stdout"
done

# No display: one line that names the variable and the platform, exit code 1, before Qt
# aborts (134) and before the station makes its folder. A named display that cannot be
# reached is told in one line too.
for setting in "" "QT_QPA_PLATFORM=wayland" "DISPLAY=:97"; do
  rc=0
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE -u XDG_DATA_HOME \
    HOME="$scratch/home" $setting "$kalvor" /zentak >"$scratch/out" 2>"$scratch/err" || rc=$?
  [ $rc -eq 1 ] || { cat "$scratch/err" >&2; fail "kalvor without a display ($setting) ended with $rc, not 1"; }
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || { cat "$scratch/err" >&2; fail "kalvor without a display ($setting): not one line"; }
  case $setting in
    "") want='переменная DISPLAY (платформа Qt xcb)' ;;
    QT_QPA_PLATFORM=wayland) want='переменная WAYLAND_DISPLAY (платформа Qt wayland)' ;;
    *) want='не удалось подключиться (DISPLAY=:97' ;;
  esac
  grep -qF "kalvor: нет дисплея: " "$scratch/err" && grep -qF "$want" "$scratch/err" ||
    { cat "$scratch/err" >&2; fail "kalvor without a display ($setting) does not say '$want'"; }
done

# A port override that cannot be taken: kalvor.ini is loaded as kalvorctl loads it, and the
# station says why in one line and exits with 2 before any window shows.
mkdir -p "$scratch/other"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$scratch/other" QT_QPA_PLATFORM=offscreen \
  "$kalvor" --port COM12=/dev/x >"$scratch/out" 2>"$scratch/err" || rc=$?
[ $rc -eq 2 ] || { cat "$scratch/err" >&2; fail "kalvor --port COM12=/dev/x ended with $rc, not 2"; }
grep -qF 'kalvor: --port ждёт COMn=ПУТЬ (n от 1 до 9), а не COM12=/dev/x' "$scratch/err" ||
  { cat "$scratch/err" >&2; fail "kalvor --port COM12=/dev/x: no reason"; }

[ ! -e "$scratch/home/Kalvor" ] || fail "the station started and made ~/Kalvor"
echo "command line test: --help, -h, unknown options and a missing display answered before Qt starts"
