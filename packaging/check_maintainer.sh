#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The maintainer a package names: a release package (-DKALVOR_RELEASE=ON) must name whoever
# builds and answers for it, never the placeholder address the sources default to (a mail
# domain reserved for examples: .example, example.com/.net/.org, .invalid, .test, .localhost).
#   packaging/check_maintainer.sh "Name <address>" RELEASE(ON|OFF)
set -euo pipefail
maintainer=${1?maintainer}
release=${2:-OFF}
fail() { echo "maintainer check: $*" >&2; exit 1; }
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
  fail "the maintainer is '$maintainer', not \"Name <address>\""
domain=${maintainer##*@}
domain=${domain%>}
domain=${domain,,}
placeholder=0
case .$domain in
  *.example | *.example.com | *.example.net | *.example.org | *.invalid | *.test | *.localhost) placeholder=1 ;;
esac
case ${release^^} in
  ON | 1 | TRUE | YES) release=1 ;;
  *) release=0 ;;
esac
if [ $placeholder -eq 1 ] && [ $release -eq 1 ]; then
  fail "this release package names the placeholder maintainer '$maintainer'; set whoever builds
  and answers for the package, with a real mail address, and build it again:
  cmake -S . -B build -DKALVOR_RELEASE=ON -DKALVOR_MAINTAINER=\"NAME <MAIL ADDRESS>\""
fi
if [ $placeholder -eq 1 ]; then
  echo "maintainer check: '$maintainer' is a placeholder; fine for a build that is not a release"
else
  echo "maintainer check: $maintainer"
fi
