#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and UBSan) into build-fuzz/
# and runs every target for SECONDS (default 60), all at once, each on a copy of its seed corpus
# in fuzz/corpus/<target>/. --replay runs each target once over its seeds instead, and no more.
# --findings first replays fuzz/findings/<target>/: inputs that broke a target and wait for their
# fix (once fixed they move into the seeds). A crash or a broken invariant fails the run; its input
# is kept in build-fuzz/findings/<target>/ and the last lines of the target's log are shown.
#   scripts/fuzz.sh [--replay] [--findings] [SECONDS] [TARGET...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORIN_FUZZ_BUILD:-$top/build-fuzz}

findings=0
replay=0
while [ $# -gt 0 ]; do
  case $1 in
    --findings) findings=1 ;;
    --replay) replay=1 ;;
    *) break ;;
  esac
  shift
done
seconds=60
# The seconds are optional: a first word that is no number is already a target.
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

"$top/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_FUZZ=ON \
  -DQUORIN_TESTS=OFF -DQUORIN_BENCH=OFF -DQUORIN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/*_fuzz; do
    name=$(basename "$binary")
    targets+=("${name%_fuzz}")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0

if [ $findings -eq 1 ]; then
  for t in "${targets[@]}"; do
    dir=$top/fuzz/findings/$t
    [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ] || continue
    echo "== $t: replaying $(ls "$dir" | wc -l) findings"
    if ! "$build/fuzz/${t}_fuzz" -runs=1 "$dir"/* >"$build/$t-findings.log" 2>&1; then
      echo "FAILED: a finding of $t still breaks it"
      grep -E 'invariant broken|ERROR:|Running:' "$build/$t-findings.log" | tail -n 5
      status=1
    fi
  done
fi

if [ $replay -eq 1 ]; then
  for t in "${targets[@]}"; do
    if "$build/fuzz/${t}_fuzz" -runs=0 "$top/fuzz/corpus/$t" >"$build/$t-replay.log" 2>&1; then
      echo "== $t: $(ls "$top/fuzz/corpus/$t" | wc -l) seeds pass"
    else
      echo "FAILED: a seed of $t breaks it (log $build/$t-replay.log)"
      grep -E 'invariant broken|ERROR:|SUMMARY' "$build/$t-replay.log" | head -n 5
      status=1
    fi
  done
  exit $status
fi

pids=()
for t in "${targets[@]}"; do
  work=$build/fuzz-run/$t
  rm -rf "$work"
  mkdir -p "$work/corpus" "$build/findings/$t"
  cp "$top/fuzz/corpus/$t"/* "$work/corpus/"
  # New inputs go to the work copy, so the repository's seeds stay as they are.
  (cd "$work" && exec "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
     -max_len=32768 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" corpus >"$work/log" 2>&1) &
  pids+=("$!:$t")
done
for entry in "${pids[@]}"; do
  t=${entry#*:}
  if wait "${entry%%:*}"; then
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/fuzz-run/$t/log" | grep -oE '[0-9]+$' || echo '?')
    echo "== $t: $runs runs in ${seconds}s, no finding"
  else
    echo "FAILED: $t (log $build/fuzz-run/$t/log, input in $build/findings/$t/)"
    grep -E 'invariant broken|ERROR:|SUMMARY' "$build/fuzz-run/$t/log" | head -n 5
    status=1
  fi
done
exit $status
