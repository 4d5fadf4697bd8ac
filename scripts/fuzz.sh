#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each on its corpus for a bounded time. Any finding fails the run.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build="$root/build/fuzz"

"$root/scripts/install-deps.sh" --fuzz
# Loop pragmas are no fault here: GCC ones are unknown to clang, and the sanitizers keep loops
# from being vectorised as asked.
CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DKAVELO_BUILD_FUZZ=ON \
  -DKAVELO_BUILD_TESTS=OFF -DKAVELO_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-Wno-error=unknown-pragmas -Wno-error=pass-failed"

targets=${*:-$(cd "$build/fuzz" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)}
"$build/fuzz/make_dictionary" > "$build/fuzz/operations.dict"

status=0
for t in $targets; do
  corpus="$build/fuzz/corpus-$t"
  mkdir -p "$corpus"
  name=${t#fuzz_}
  # The player plays the same programs as the loader.
  if [ "$name" = player ]; then name=gra; fi
  seeds="$root/fuzz/corpus/$name"
  dict=""
  if [ -f "$root/fuzz/$name.dict" ]; then dict="-dict=$root/fuzz/$name.dict"; fi
  if [ "$t" = fuzz_listing ]; then dict="-dict=$build/fuzz/operations.dict"; fi
  artifacts="$build/fuzz/findings-$t/"
  mkdir -p "$artifacts"
  echo "== $t for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=1024 \
      -artifact_prefix="$artifacts" -print_final_stats=1 $dict "$corpus" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} \
      2>"$build/fuzz/$t.log"; then
    echo "FINDING in $t: see $build/fuzz/$t.log and $artifacts" >&2
    tail -40 "$build/fuzz/$t.log" >&2
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|cov:' "$build/fuzz/$t.log" | tail -3
done
exit $status
