#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer; the
# target that renders on Mesa without them) and runs each for a bounded time, starting from its
# corpus in fuzz/corpus/. Any finding fails the run.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   FUZZ_JOBS  targets run side by side (default 2)
#   FUZZ_KEEP  a folder that receives the new inputs each target found (to merge into fuzz/corpus)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-2}
build="$root/build/fuzz"
mesa="$root/build/fuzz-mesa"

"$root/scripts/install-deps.sh" --fuzz
# Loop pragmas are no fault here: GCC ones are unknown to clang, and the sanitizers keep loops
# from being vectorised as asked.
flags="-DKAVELO_BUILD_FUZZ=ON -DKAVELO_BUILD_TESTS=OFF -DKAVELO_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo"
# shellcheck disable=SC2086
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" $flags \
  "-DCMAKE_CXX_FLAGS=-Wno-error=unknown-pragmas -Wno-error=pass-failed"
# shellcheck disable=SC2086
CC=clang CXX=clang++ "$root/scripts/build.sh" "$mesa" --target fuzz_render $flags -DKAVELO_FUZZ_SANITIZE=OFF \
  "-DCMAKE_CXX_FLAGS=-Wno-error=unknown-pragmas -Wno-error=pass-failed"

targets=${*:-$(cd "$build/fuzz" && ls fuzz_* 2>/dev/null | grep -v '\.' || true) fuzz_render}
"$build/fuzz/make_dictionary" > "$build/fuzz/operations.dict"

# The corpus (fuzz/corpus/NAME) a target starts from: the players, the writers and the Mesa
# target play the same programs as the loader (the batching player has a folder of its own, grown
# from them); the large-image target decodes the btpc streams.
corpusOf() {
  case $1 in
    fuzz_player | fuzz_export | fuzz_render) echo gra ;;
    fuzz_btpc_large) echo btpc ;;
    fuzz_btpc_encode) echo png ;;
    fuzz_open) echo open ;;
    *) echo "${1#fuzz_}" ;;
  esac
}

# Runs target $1 for $seconds; its log and findings go beside the build.
run() {
  t=$1
  dir="$build/fuzz"
  rss=1024
  if [ "$t" = fuzz_render ]; then dir="$mesa/fuzz"; rss=2048; fi
  name=$(corpusOf "$t")
  work="$build/fuzz/corpus-$t"
  mkdir -p "$work"
  seeds=""
  for s in "$root/fuzz/corpus/$name" $( [ "$t" = fuzz_open ] && echo "$root/fuzz/corpus/gra $root/fuzz/corpus/stl $root/fuzz/corpus/obj" ); do
    [ -d "$s" ] && seeds="$seeds $s"
  done
  # The parallel-import targets read the same keywords as the one-thread ones, and each of their
  # inputs is a file past a megabyte read four times: a unit may take seconds.
  words=$name
  timeout=10
  case $t in
    fuzz_parallel_*) words=${name#parallel_}; timeout=60 ;;
  esac
  dict=""
  if [ -f "$root/fuzz/$words.dict" ]; then dict="-dict=$root/fuzz/$words.dict"; fi
  if [ "$t" = fuzz_listing ]; then dict="-dict=$build/fuzz/operations.dict"; fi
  artifacts="$build/fuzz/findings-$t/"
  mkdir -p "$artifacts"
  # shellcheck disable=SC2086
  if "$dir/$t" -max_total_time="$seconds" -timeout=$timeout -rss_limit_mb=$rss -malloc_limit_mb=$rss \
      -artifact_prefix="$artifacts" -print_final_stats=1 $dict "$work" $seeds >"$build/fuzz/$t.log" 2>&1; then
    echo "== $t: $(grep -E 'stat::number_of_executed_units' "$build/fuzz/$t.log" | awk '{print $2}') runs," \
      "$(grep -E 'stat::average_exec_per_sec' "$build/fuzz/$t.log" | awk '{print $2}') a second," \
      "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$build/fuzz/$t.log" | tail -1)"
    if [ -n "${FUZZ_KEEP:-}" ]; then mkdir -p "$FUZZ_KEEP/$t" && cp -n "$work"/* "$FUZZ_KEEP/$t/" 2>/dev/null || true; fi
  else
    echo "FINDING in $t: see $build/fuzz/$t.log and $artifacts" >&2
    tail -40 "$build/fuzz/$t.log" >&2
    return 1
  fi
}

# $jobs targets at a time; a finding in any fails the run once all have ended.
status=0
pids=""
for t in $targets; do
  run "$t" &
  pids="$pids $!"
  if [ "$(echo "$pids" | wc -w)" -ge "$jobs" ]; then
    for p in $pids; do wait "$p" || status=1; done
    pids=""
  fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
