#!/bin/bash
# The man page and the bash completion follow kavelo-cli itself: every command its --help lists
# has a section in the man page naming each of its options, and completion offers exactly the
# commands and options --help shows.
# Usage: cli_docs_test.sh KAVELO_CLI MAN_SOURCE COMPLETION
set -eu
cli=$1 man=$2 completion=$3
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# Names listed under a heading ("Subcommands:" or "Options:") of a --help text.
subcommands() { timeout 10 "$cli" "$@" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p'; }
options() { timeout 10 "$cli" "$@" --help | sed -n '/^Options:/,/^$/p' | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p'; }

source "$completion"
# What completion offers after "kavelo-cli WORDS... CUR".
offered() {
  COMP_WORDS=(kavelo-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kavelo_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
same() { # label, expected lines, actual lines
  if [ "$(sort <<<"$2")" != "$3" ]; then
    problem "$1: --help has [$(echo $2)], completion offers [$(echo $3)]"
  fi
}

# The lines of the man page section "## PATH ..." up to the next heading.
section() { awk -v head="## $*" 'index($0, head) == 1 { on = 1; next } /^#/ { on = 0 } on' "$man"; }

check_command() { # command path
  local opts
  opts=$(options "$@")
  same "kavelo-cli $* options" "$opts" "$(offered "$@" --)"
  local text
  text=$(section "$@")
  [ -n "$text" ] || { problem "man page has no section for '$*'"; return; }
  for o in $opts; do
    [ "$o" = --help ] && continue
    grep -qF -- "*$o*" <<<"$text" || problem "man page section '$*' lacks $o"
  done
}

commands=$(subcommands)
same "commands" "$commands" "$(offered "")"
same "global options" "$(options)" "$(offered --)"
for c in $commands; do
  actions=$(subcommands "$c")
  if [ -n "$actions" ]; then
    same "$c actions" "$(printf '%s\n' $actions --help)" "$(offered "$c" "")"
    for a in $actions; do check_command "$c" "$a"; done
  else
    check_command "$c"
  fi
done
for o in $(options); do
  grep -qF -- "*$o*" "$man" || problem "man page lacks the global option $o"
done
[ $fail -eq 0 ] && echo "man page and completion follow --help"
exit $fail
