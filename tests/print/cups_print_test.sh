#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Printing through the system: a CUPS server of its own (configuration, spool, logs and socket
# in a scratch folder) with a cups-pdf queue; kalvorctl prints an instrument's report and the
# station prints an archive chart to that queue, and the PDFs cups-pdf wrote are found and read.
# Needs root (cupsd and the cups-pdf backend run as root) and Debian's cups and
# printer-driver-cups-pdf: skipped (77) without them.
# Usage: cups_print_test.sh KALVORCTL [CHART_PRINT_TEST]
set -u
kalvorctl=$1
chart_test=${2:-}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
[ -x /usr/sbin/cupsd ] && command -v lpadmin >/dev/null || skip "cups is not installed"
[ -x /usr/lib/cups/backend/cups-pdf ] && [ -f /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ] \
  || skip "printer-driver-cups-pdf is not installed"
command -v pdftotext >/dev/null || skip "poppler-utils is not installed"

t=$(mktemp -d /tmp/kalvor-cups-XXXXXX)
chmod 755 "$t"
cupsd_pid=
found=()
finish() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -f "${found[@]}"
  rm -rf "$t"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  echo "--- cupsd error_log"; tail -n 40 "$t/log/error_log" 2>/dev/null
  exit 1
}

mkdir -p "$t/etc/ppd" "$t/spool/tmp" "$t/cache" "$t/state/certs" "$t/log" "$t/station"
chgrp -R lp "$t/spool" "$t/cache" "$t/state" && chmod -R 0770 "$t/spool" "$t/cache" "$t/state"
cat > "$t/etc/cupsd.conf" <<CONF
Listen $t/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
cat > "$t/etc/cups-files.conf" <<CONF
ServerRoot $t/etc
RequestRoot $t/spool
TempDir $t/spool/tmp
CacheDir $t/cache
StateDir $t/state
ErrorLog $t/log/error_log
AccessLog $t/log/access_log
PageLog $t/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF

/usr/sbin/cupsd -f -c "$t/etc/cupsd.conf" -s "$t/etc/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$t/cups.sock
# Generous bounds for a busy machine: the server, the queue, the jobs.
wait_for() {  # seconds, description, command...
  local limit=$1 what=$2; shift 2
  for ((i = 0; i < limit * 5; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd stopped while waiting for $what"
    sleep 0.2
  done
  fail "no $what after ${limit} s"
}
# lpstat -r exits 0 either way: only its words tell that the server takes connections.
scheduler_running() { LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }
wait_for 60 "CUPS server" scheduler_running
queue=kalvor-pdf
lpadmin -p "$queue" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
  || fail "lpadmin could not add the cups-pdf queue"
wait_for 60 "queue $queue" lpstat -p "$queue"

# cups-pdf writes a job of root into root's PDF folder (Out in /etc/cups/cups-pdf.conf); the
# files there before the test are left alone, the ones it writes are read and removed.
outdirs=(/root/PDF /var/spool/cups-pdf/ANONYMOUS)
before=$(find "${outdirs[@]}" -name '*.pdf' 2>/dev/null | sort)
new_pdfs() { comm -13 <(echo "$before") <(find "${outdirs[@]}" -name '*.pdf' 2>/dev/null | sort); }
jobs_done() { [ -z "$(lpstat -o "$queue" 2>/dev/null)" ]; }
count_new() { [ "$(new_pdfs | grep -c .)" -ge "$1" ]; }

# A station with a history: the simulator's archive harvested once.
cd "$t/station" || fail "no station folder"
"$kalvorctl" demo-files . >/dev/null 2>&1 || fail "demo-files"
"$kalvorctl" simulate --object demo.dt --types pHtip.tp --link ./line >/dev/null 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; finish' EXIT
wait_for 30 "simulator line" test -e ./line
"$kalvorctl" archive --instrument 1 --object demo.dt --types pHtip.tp --port COM1=./line \
  --tick-ms 10 >/dev/null 2>&1 || fail "archive harvest"
from=$(date -d '-400 days' +%F) to=$(date +%F)
out=$("$kalvorctl" report --instrument 1 --object demo.dt --types pHtip.tp --from "$from" \
  --to "$to" --printer "$queue" 2>&1) || fail "kalvorctl report --printer: $out"
echo "$out"
wait_for 300 "report job done" jobs_done
wait_for 120 "PDF of the report from cups-pdf" count_new 1
report_pdf=$(new_pdfs | head -n 1)
found+=("$report_pdf")
# The queue's filters turn the pages into PostScript and back, so the text does not survive as
# text: the printed report has the A4 pages of the one written to a file.
"$kalvorctl" report --instrument 1 --object demo.dt --types pHtip.tp --from "$from" --to "$to" \
  --out direct.pdf >/dev/null 2>&1 || fail "kalvorctl report --out"
pages() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }
[ "$(pages "$report_pdf")" = "$(pages direct.pdf)" ] && [ "$(pages direct.pdf)" -ge 2 ] \
  || fail "the printed report has $(pages "$report_pdf") pages, the file $(pages direct.pdf)"
pdfinfo "$report_pdf" 2>/dev/null | grep -q "^Page size: *595\(\.[0-9]*\)\? x 842" \
  || fail "the printed report is not A4: $(pdfinfo "$report_pdf" 2>&1 | grep 'Page size')"
echo "report printed: $report_pdf"

if [ -n "$chart_test" ]; then
  KALVOR_PRINT_QUEUE=$queue QT_QPA_PLATFORM=offscreen "$chart_test" >"$t/chart.log" 2>&1 \
    || { cat "$t/chart.log"; fail "chart print test"; }
  wait_for 300 "chart job done" jobs_done
  wait_for 120 "PDF of the chart from cups-pdf" count_new 2
  chart_pdf=$(new_pdfs | grep -vxF "$report_pdf" | head -n 1)
  found+=("$chart_pdf")
  pdfinfo "$chart_pdf" 2>/dev/null | grep -q "^Pages: *1$" || fail "the printed chart is not one page"
  echo "chart printed: $chart_pdf"
fi
echo "PASS"
