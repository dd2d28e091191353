#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages as man(1) and the whatis database see them: each page renders without a
# warning (as lintian renders it, and an English page also in the plain C locale, where man
# shows it with LANG unset), and lexgrog finds its name line "NAME - description".
#   packaging/check_manpages.sh PAGE.1[.gz]...
set -euo pipefail
fail() { echo "manual page check: $*" >&2; exit 1; }
for page in "$@"; do
  [ -s "$page" ] || fail "$page is missing or empty"
  name=$(basename "$page"); name=${name%.gz}; name=${name%.1}
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "$page does not render: $out"
  [ -z "$out" ] || fail "$page renders with warnings: $out"
  case $page in
    */ru/*) ;;
    *)
      out=$(env -u LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE MANWIDTH=80 \
        man --warnings -l "$page" 2>&1 >"${TMPDIR:-/tmp}/kalvor-man.$$") || fail "$page does not render in C: $out"
      [ -z "$out" ] || fail "$page renders with warnings in C: $out"
      LC_ALL=C grep -qP '[^\x00-\x7F]' "${TMPDIR:-/tmp}/kalvor-man.$$" &&
        { rm -f "${TMPDIR:-/tmp}/kalvor-man.$$"; fail "$page shows characters that are not ASCII in C"; }
      rm -f "${TMPDIR:-/tmp}/kalvor-man.$$"
      ;;
  esac
  whatis=$(lexgrog "$page" 2>&1) || fail "lexgrog finds no name in $page: $whatis"
  case $whatis in
    *": \"$name - "*) ;;
    *) fail "lexgrog reads $page as: $whatis" ;;
  esac
done
echo "manual page check: $# pages render cleanly and name themselves"
