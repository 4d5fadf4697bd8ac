#!/bin/sh
# The manual page kavelo(1) names every option that kavelo --help shows (which needs no display).
# Usage: viewer_docs_test.sh KAVELO MAN_SOURCE
set -eu
kavelo=$1 man=$2
options=$(timeout 10 "$kavelo" --help | sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p')
[ -n "$options" ] || { echo "FAIL: kavelo --help lists no options" >&2; exit 1; }
fail=0
for o in $options; do
  grep -qF -- "*$o*" "$man" || { echo "FAIL: kavelo(1) lacks $o" >&2; fail=1; }
done
[ $fail -eq 0 ] && echo "kavelo(1) follows --help"
exit $fail
