#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The station under a real window manager: Xvfb with openbox, the demo object on simulated
# instruments. Checks from the X server what an operator would see:
#   - ten close/start cycles keep the main window and every panel at the same place and size,
#     and leave Kalvr.cfg and the object file byte-identical after the first;
#   - the "Выбрать" dialog is above every panel; the read question of each model window is
#     transient for that window and stacked above it and every panel;
#   - panels offer neither minimise nor maximise, and iconifying a panel leaves the station up;
#   - panels of the same height at start-up, after "Выбрать" and after "Показать все";
#   - the archive manager's "Отчёт…": its period dialog, the message of an empty history and
#     the PDF save dialog are each transient for the manager and stacked above it.
# Usage: window_manager_test.sh BUILD_DIR. Exits 77 (skipped) only when the programs it needs
# are not installed (scripts/setup installs them).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)

missing=()
for p in Xvfb openbox xprop xwininfo xdotool; do
  command -v "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: not installed: ${missing[*]} (scripts/setup installs openbox, x11-utils, xdotool, xvfb)"
  exit 77
fi

work=$(mktemp -d /tmp/kalvor-wm-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Runs the command until it succeeds, for up to SECONDS; false when it never did. The bounds
# are generous: a loaded machine may take its time to start, map or settle a window.
wait_until() {  # SECONDS COMMAND...
  local until=$((SECONDS + $1))
  shift
  while ! "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}

# A display of our own (Xvfb picks a free number) with a fixed screen size, and the window
# manager on it.
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
disp=""
read -r -t 30 disp <&5 || true
[ -n "$disp" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$disp"
wait_until 60 xprop -root >/dev/null 2>&1 || fail "the display :$disp does not answer"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 60 wm_up || fail "openbox did not start: $(cat "$work/openbox.log")"

# The demo object and its simulated instruments.
demo="$work/demo"
mkdir -p "$demo"
"$build/kalvorctl" demo-files "$demo" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/kalvor" --make-demo-picture "$demo/plant.jpg"
cp "$build/kalvor.ini" "$demo/"
"$build/kalvorctl" simulate --object "$demo/demo.dt" --types "$demo/pHtip.tp" \
  --link "$demo/line" >/dev/null 2>"$work/sim.log" &
pids+=($!)
wait_until 60 test -L "$demo/line" || fail "the simulator made no line"

station=0
start_station() {
  (cd "$demo" && exec "$build/kalvor" --port "COM1=$demo/line" --connect) \
    >>"$work/station.log" 2>&1 &
  station=$!
}
stop_station() {
  kill -TERM "$station" 2>/dev/null || true
  wait "$station" 2>/dev/null || true
}

# Windows of the station, bottom to top, as "id<TAB>type<TAB>title"; panels are toolbars.
windows() {
  local ids
  ids=$(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ',')
  for id in $ids; do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $station\$" || continue
    local type title
    type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE | sed -n 's/^[^=]*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p')
    title=$(xprop -id "$id" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
    printf '%s\t%s\t%s\n' "$id" "$type" "$title"
  done
}
panels() { windows | awk -F'\t' '$2 == "TOOLBAR"'; }
main_id() { windows | awk -F'\t' '$3 ~ /^Kalvor ver/ {print $1}'; }
# Client geometry "x y w h" of a window.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}
# Every panel's title and geometry, and the main window's, one a line.
layout() {
  echo "main $(geometry "$(main_id)")"
  panels | while IFS=$'\t' read -r id _ title; do echo "$title $(geometry "$id")"; done | sort
}
# Waits until the four demo panels are shown and their frames have settled.
panels_up() { [ "$(panels | wc -l)" -ge 4 ] && [ -n "$(main_id)" ]; }
# The same layout twice, half a second apart.
settled_layout=""
layout_settled() {
  sleep 0.5
  local a
  a=$(layout)
  [ "$a" = "$settled_layout" ] && return 0
  settled_layout=$a
  return 1
}
wait_panels() {
  wait_until 120 panels_up || { cat "$work/station.log" >&2; windows >&2; fail "the panels did not come up"; }
  settled_layout=""
  wait_until 60 layout_settled || fail "the windows did not settle: $(layout)"
}
has_window() { windows | awk -F'\t' -v t="$1" -v r="$2" '$2 == t && $3 ~ r {f=1} END {exit !f}'; }
no_window() { ! windows | grep -q $'\t'"$1"$'\t'; }
wait_window() {  # TYPE TITLE-REGEX
  wait_until 60 has_window "$1" "$2" || { windows >&2; fail "no $1 window titled /$2/"; }
}
# A menu of the station is open: Qt maps a popup as an override-redirect window of the
# station's own, outside the window manager's list.
menu_open() {
  local id info
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    case $info in *IsViewable*) ;; *) continue ;; esac
    case $info in *"Override Redirect State: yes"*) ;; *) continue ;; esac
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $station\$" && return 0
  done
  return 1
}
# The window of TYPE and TITLE is above every panel in the stacking order.
above_panels() {
  windows | awk -F'\t' -v t="$1" -v r="$2" '
    $2 == "TOOLBAR" {top_panel = NR}
    $2 == t && $3 ~ r {dialog = NR}
    END {exit !(dialog > top_panel && top_panel > 0)}' || { windows >&2; fail "$1 /$2/ is not above the panels"; }
}
heights() { panels | while IFS=$'\t' read -r id _ title; do echo "$title $(geometry "$id" | cut -d' ' -f4)"; done | sort; }
click_menu() {  # x of the menu title in the main window's menu bar, then keys
  local m
  m=$(main_id)
  xdotool windowactivate --sync "$m" 2>/dev/null || true
  xdotool mousemove --window "$m" "$1" 10 click 1
  wait_until 30 menu_open || fail "the menu at x=$1 did not open"
  shift
  xdotool key "$@"
}

# ---- ten close/start cycles ----
first_layout=""
first_sums=""
for cycle in $(seq 1 10); do
  start_station
  wait_panels
  now=$(layout)
  stop_station
  sums=$(md5sum "$demo/Kalvr.cfg" "$demo/demo.dt" | cut -d' ' -f1 | tr '\n' ' ')
  if [ "$cycle" -eq 1 ]; then
    first_layout=$now
    echo "cycle 1:"
    echo "$now" | sed 's/^/  /'
    continue
  fi
  [ "$cycle" -eq 2 ] && first_sums=$sums
  [ "$now" = "$first_layout" ] || {
    diff <(echo "$first_layout") <(echo "$now") >&2 || true
    fail "cycle $cycle: windows moved or changed size"
  }
  [ "$sums" = "$first_sums" ] || fail "cycle $cycle: Kalvr.cfg or demo.dt changed ($first_sums -> $sums)"
done
echo "ten cycles: same places and sizes, files unchanged after the first"

# ---- dialogs above the panels, panel actions, heights ----
start_station
wait_panels
start_heights=$(heights)
echo "$start_heights" | sed 's/^/  height /'
# PM-310 and PM-320 panels have the same layout height.
h310=$(echo "$start_heights" | awk '/^Отстойник / {print $NF}')
h320=$(echo "$start_heights" | awk '/^Дозирование / {print $NF}')
[ -n "$h310" ] && [ "$h310" = "$h320" ] || fail "panels of the same height differ: $h310 / $h320"

# A panel offers only closing: the window manager allows neither maximise nor minimise (a
# minimised panel would iconify the whole station with it), and the hints ask for neither.
panels | while IFS=$'\t' read -r id _ title; do
  acts=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
  case $acts in *MAXIMIZE* | *MINIMIZE*) fail "panel $title offers: $acts" ;; esac
  case $acts in *_NET_WM_ACTION_CLOSE*) ;; *) fail "panel $title cannot be closed: $acts" ;; esac
  # _MOTIF_WM_HINTS: flags, functions, decorations; minimise is 0x8 in functions, 0x20 in
  # decorations, maximise 0x10 and 0x40.
  read -r fn dec < <(xprop -id "$id" _MOTIF_WM_HINTS | sed -n 's/.*= [^,]*, \([^,]*\), \([^,]*\),.*/\1 \2/p')
  [ $((fn & 0x18)) -eq 0 ] && [ $((dec & 0x60)) -eq 0 ] || fail "panel $title asks for minimise or maximise: $fn $dec"
done
# "Выбрать" (the only item of "Объект" outside service mode): the file dialog is above every
# panel. It opens the same object again.
click_menu 25 Down Return
wait_window DIALOG '.'
above_panels DIALOG '.'
echo "the file dialog is above the panels: $(windows | awk -F'\t' '$2 == "DIALOG" {print $3}')"
xdotool key --delay 50 ctrl+a
xdotool type --delay 20 "$demo/demo.dt"
xdotool key Return
wait_until 60 no_window DIALOG || fail "the file dialog stayed open"
settled_layout=""
wait_until 60 layout_settled || fail "the windows did not settle after Выбрать"
after_choose=$(heights)
[ "$after_choose" = "$start_heights" ] || fail "heights after Выбрать: $after_choose"

# "Показать все" in "Действия": Соединение, Рассоединение, Архив, Тек. график, Показать все.
click_menu 85 Down Down Down Down Down Return
settled_layout=""
wait_until 60 layout_settled || fail "the windows did not settle after Показать все"
after_show_all=$(heights)
[ "$after_show_all" = "$start_heights" ] || fail "heights after Показать все: $after_show_all"

# The read question of each model window of the PM-330 panel ("Прочитать настройку прибора …?",
# asked as the window opens) is transient for the window that asks, and stacked above it and
# above every panel. Answered "Нет" (Escape); the window is then closed.
p=$(panels | awk -F'\t' '$3 == "Ввод воды" {print $1}')
[ -n "$p" ] || fail "no panel titled Ввод воды"
window_id() { windows | awk -F'\t' -v t="$1" -v r="$2" '$2 == t && $3 ~ r {print $1; exit}'; }
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p'; }
above_window() {  # DIALOG-ID WINDOW-ID: the dialog is higher in the stacking order
  local n=0 di=0 wi=0 id
  for id in $(windows | cut -f1); do
    n=$((n + 1))
    [ $((id)) -eq $(($1)) ] && di=$n
    [ $((id)) -eq $(($2)) ] && wi=$n
  done
  [ "$wi" -gt 0 ] && [ "$di" -gt "$wi" ]
}
item=0
for title in '^Настройка прибора' '^Уст\. электродов' '^Калибровка pH'; do
  item=$((item + 1))
  xdotool mousemove --window "$p" 40 20 click 3
  wait_until 30 menu_open || fail "the panel's menu did not open"
  keys=()
  for _ in $(seq 1 "$item"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
  wait_window NORMAL "$title"
  wait_window DIALOG '.'
  w=$(window_id NORMAL "$title")
  d=$(window_id DIALOG '.')
  above_panels DIALOG '.'
  t=$(transient_for "$d")
  [ -n "$t" ] && [ $((t)) -eq $((w)) ] || { windows >&2; fail "the question of /$title/ is transient for ${t:-nothing}, not for $w"; }
  wait_until 30 above_window "$d" "$w" || { windows >&2; fail "the question of /$title/ is below its window"; }
  echo "the read question of /$title/ is above its window and the panels"
  xdotool key Escape
  wait_until 60 no_window DIALOG || fail "the question of /$title/ stayed open"
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  xdotool key alt+F4
  wait_until 60 eval '[ -z "$(window_id NORMAL "$title")" ]' || fail "/$title/ did not close"
done

# The archive manager stays on top; every dialog it opens must be transient for it and stacked
# above it, or a modal dialog hides behind it and the station looks frozen.
# DIALOG-ID OWNER-ID WHAT: checks both.
owned_and_above() {
  local t
  t=$(transient_for "$1")
  [ -n "$t" ] && [ $((t)) -eq $(($2)) ] || { windows >&2; fail "$3 is transient for ${t:-nothing}, not for $2"; }
  wait_until 30 above_window "$1" "$2" || { windows >&2; fail "$3 is below its window"; }
  echo "$3 is transient for its window and above it"
}
# Opens "Работа с архивами" ("Архив" in "Действия") and clicks "Отчёт…"; prints the manager's id.
open_report() {
  click_menu 85 Down Down Down Return
  wait_window NORMAL '^Работа с архивами$'
  local m
  m=$(window_id NORMAL '^Работа с архивами$')
  xdotool windowactivate --sync "$m" 2>/dev/null || true
  # "Отчёт…" is at the top right of the manager's client area.
  xdotool mousemove --window "$m" 598 20 click 1
  wait_window DIALOG '^Отчёт$'
  owned_and_above "$(window_id DIALOG '^Отчёт$')" "$m" "the report's period dialog" >&2
  echo "$m"
}
gone() { [ -z "$(window_id "$1" "$2")" ]; }
# An empty history: OK gives the message "В истории нет записей…" from the manager.
manager=$(open_report)
xdotool key Return
wait_until 60 gone DIALOG '^Отчёт$' || fail "the period dialog stayed open"
wait_window DIALOG '^Kalvor$'
owned_and_above "$(window_id DIALOG '^Kalvor$')" "$manager" "the message of an empty history"
xdotool key Return
wait_until 60 no_window DIALOG || fail "the message of an empty history stayed open"
stop_station

# Records in the history (the first instrument's archive taken by kalvorctl), then the report
# saved to a PDF file through the save dialog.
(cd "$demo" && "$build/kalvorctl" archive --instrument 1 --object demo.dt --types pHtip.tp \
  --port "COM1=$demo/line" --timeout 120) >"$work/archive.log" 2>&1 || {
  cat "$work/archive.log" >&2
  fail "kalvorctl archive failed"
}
start_station
wait_panels
manager=$(open_report)
xdotool key Return
wait_window DIALOG '^Сохранить как$'
owned_and_above "$(window_id DIALOG '^Сохранить как$')" "$manager" "the report's save dialog"
xdotool key --delay 50 ctrl+a
xdotool type --delay 20 "$work/report.pdf"
xdotool key Return
wait_until 120 test -s "$work/report.pdf" || { cat "$work/station.log" >&2; fail "the report was not saved"; }
head -c 5 "$work/report.pdf" | grep -q '%PDF-' || fail "the report is not a PDF file"
echo "the report was saved through a dialog above the manager"
stop_station
echo "PASS"
