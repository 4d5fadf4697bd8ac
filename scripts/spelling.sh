#!/bin/sh
# Checks the spelling of docs, comments and messages with codespell (.codespellrc, .codespell-ignore).
# Usage: scripts/spelling.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --lint
# The tracked files only, so that build folders and scratch files are left alone; test data and
# fuzz corpora hold no prose.
git ls-files -z -- . ':!tests/data' ':!tests/hostile/inputs' ':!fuzz/corpus' | xargs -0 codespell --config "$root/.codespellrc"
echo "spelling OK"
