#!/bin/sh
# Checks the spelling of docs, comments and messages with codespell (.codespellrc, .codespell-ignore).
# Usage: scripts/spelling.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --lint
# The tracked files only, so that build folders and scratch files are left alone; test data and
# fuzz corpora hold no prose. Outside a git checkout, the folder with .codespellrc's skip list.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- . ':!tests/data' ':!tests/hostile/inputs' ':!fuzz/corpus' | xargs -0 codespell --config "$root/.codespellrc"
else
  codespell --config "$root/.codespellrc"
fi
echo "spelling OK"
