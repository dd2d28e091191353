#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package's copyright file against what the programs link: it is machine-readable, puts the
# package's own files under GPL-3+, and names every shared library a program needs with its
# Debian package, that package's source (as dpkg-query gives it) and the licence that package's
# own copyright file gives its files (the "Files: *" paragraph of a machine-readable file; a
# phrase of the licence text for the toolchain's older free-form files). A library missing
# from the list, one listed that no program links, or a licence that differs fails.
#   packaging/check_copyright.sh COPYRIGHT PROGRAM...
set -euo pipefail
copyright=${1:?copyright file}
shift
fail() { echo "copyright check: $*" >&2; exit 1; }
arch=$(dpkg --print-architecture)

head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$copyright is not machine-readable (no Format: line)"
awk '/^Files: \*$/ { f = 1; next } f && /^License:/ { print; exit }' "$copyright" | grep -qx 'License: GPL-3+' ||
  fail "the package's own files (Files: *) are not under GPL-3+"
grep -qx 'License: GPL-3+' "$copyright" || fail "no stand-alone GPL-3+ licence paragraph"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the GPL-3 text is not pointed to"

# The packages of the libraries the programs need (NEEDED entries), by this architecture's
# files; one dpkg-query for all of them, as each reads the whole file database.
declare -A needed=() wanted=() owner_of=()
for prog in "$@"; do
  while read -r lib; do wanted[$lib]=$(basename "$prog"); done \
    < <(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done
patterns=()
for lib in "${!wanted[@]}"; do patterns+=("*/$lib"); done
while read -r owner path; do
  owner=${owner%:}
  [ "${owner%:"$arch"}" != "$owner" ] || continue
  lib=$(basename "$path")
  [ -n "${wanted[$lib]:-}" ] && owner_of[$lib]=${owner%:"$arch"}
done < <(dpkg-query -S "${patterns[@]}" 2>/dev/null | sed 's/, [^:]*//')
for lib in "${!wanted[@]}"; do
  [ -n "${owner_of[$lib]:-}" ] || fail "no package of this computer holds $lib (needed by ${wanted[$lib]})"
  needed[${owner_of[$lib]}]=$lib
done
[ ${#needed[@]} -gt 0 ] || fail "the programs need no library?"

# The licence of a package's files as its own copyright file gives it.
own_licence_matches() {
  local pkg=$1 licence=$2 file=/usr/share/doc/$1/copyright
  [ -f "$file" ] || fail "$pkg has no $file"
  if head -1 "$file" | grep -q '^Format: .*copyright-format'; then
    local got
    got=$(awk '/^Files:/ { f = ($0 ~ /^Files:[ \t]*\*[ \t]*$/); next } f && /^License:/ { sub(/^License:[ \t]*/, ""); print; exit }' "$file")
    [ "$got" = "$licence" ] || fail "$pkg: the copyright file says '$licence', $file says '$got'"
  else
    local phrase
    case $licence in
      "GPL-3+ with GCC-exception-3.1") phrase='GCC RUNTIME LIBRARY EXCEPTION' ;;
      "LGPL-2.1+") phrase='GNU Lesser General Public' ;;
      "X11") phrase='Except as contained in this notice, the names' ;;
      *) fail "$pkg: $file is free-form and '$licence' has no phrase to look for" ;;
    esac
    grep -qF "$phrase" "$file" || fail "$pkg: $file does not state '$licence'"
  fi
}

declare -A listed=()
linked_re='^Linked: ([^()]+) \(([^)]+)\): (.+)$'
while read -r line; do
  # " Linked: PKG [PKG...] (SOURCE): LICENCE"
  [[ $line =~ $linked_re ]] || fail "bad line: $line"
  source=${BASH_REMATCH[2]} licence=${BASH_REMATCH[3]}
  for pkg in ${BASH_REMATCH[1]}; do
    listed[$pkg]=1
    [ -n "${needed[$pkg]:-}" ] || fail "$pkg is named, but no program links it"
    got=$(dpkg-query -W -f='${source:Package}' "$pkg")
    [ "$got" = "$source" ] || fail "$pkg comes from the source $got, not $source"
    own_licence_matches "$pkg" "$licence"
  done
done < <(sed -n 's/^ \(Linked: .*\)$/\1/p' "$copyright")

for pkg in "${!needed[@]}"; do
  [ -n "${listed[$pkg]:-}" ] || fail "$pkg (${needed[$pkg]}) is linked but not named in $copyright"
done
echo "copyright check: ${#needed[@]} linked packages named with their licences"
