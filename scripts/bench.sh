#!/usr/bin/env bash
# Builds the benches in a Release tree and runs them one after another, each measuring QUORIN and
# its peer alternately in rounds (QUORIN_BENCH_ROUNDS, at least five); then prints one table of
# their verdicts: the median ratio with its lowest and highest round, and the target. Exits 1 when
# any bench missed its target or failed. CI does not run it: the figures need a quiet machine.
#   scripts/bench.sh [BENCH ...]      e.g. scripts/bench.sh bench_display_char bench_ascii_send
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORIN_BENCH_BUILD:-$top/build-release}

"$top/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DQUORIN_BENCH=ON >/dev/null

# Each bench with the arguments it runs with here: long ones at a size that still says enough.
declare -A args=(
  [bench_host_calls]=20
  [bench_cat_timing]=50
  [bench_remote_sx]=1024
  [bench_transfer_throughput]="--medians 8192"
)

benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  for binary in "$build"/bench/bench_*; do
    [ -x "$binary" ] && benches+=("$(basename "$binary")")
  done
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
for name in "${benches[@]}"; do
  echo "== $name ${args[$name]:-}" >&2
  # shellcheck disable=SC2086 # the arguments are words
  if ! "$build/bench/$name" ${args[$name]:-} >"$logs/$name.log" 2>&1; then
    status=1
  fi
  grep '^verdict:' "$logs/$name.log" >&2 || tail -n 5 "$logs/$name.log" >&2
done

printf '\n%-28s %s\n' "bench" "verdict"
for name in "${benches[@]}"; do
  if grep -q '^verdict:' "$logs/$name.log"; then
    grep '^verdict:' "$logs/$name.log" | sed "s/^verdict: /$(printf '%-28s ' "$name")/"
  else
    printf '%-28s %s\n' "$name" "FAILED: no verdict (see its output above)"
    status=1
  fi
done
exit $status
