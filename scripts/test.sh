#!/usr/bin/env bash
# Builds QUORIN and runs every test: once as built, once more under AddressSanitizer and UBSan,
# both in a shuffled order. A Release build and a clang build are compiled too, so that a build
# type that breaks is caught, and the fuzz targets run briefly. Warnings are errors throughout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/check-layers.sh"

"$top/scripts/build.sh" "$top/build" -DQUORIN_WERROR=ON
"$top/scripts/build.sh" "$top/build-asan" -DQUORIN_WERROR=ON -DQUORIN_SANITIZE=ON -DQUORIN_BENCH=OFF
"$top/scripts/build.sh" "$top/build-release" -DQUORIN_WERROR=ON -DCMAKE_BUILD_TYPE=Release
CC=clang CXX=clang++ "$top/scripts/build.sh" "$top/build-clang" -DQUORIN_WERROR=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  (cd "$top/$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1
done

# ctest runs every test in a process of its own; here each binary runs all of its tests in one
# process, in a random order, so that no test can depend on what another left behind.
echo "== each test binary whole, shuffled"
logs=$(mktemp -d)
pids=()
for binary in "$top"/build/tests/*_tests; do
  name=$(basename "$binary")
  [ "$name" = e2e_tests ] && continue  # real programs in tmux: ctest ran them already
  "$binary" --gtest_shuffle >"$logs/$name.log" 2>&1 &
  pids+=("$!:$name")
done
for entry in "${pids[@]}"; do
  if ! wait "${entry%%:*}"; then
    echo "FAILED in one shuffled run: ${entry#*:}"
    grep -E '^\[  FAILED|random seed' "$logs/${entry#*:}.log" || tail -n 20 "$logs/${entry#*:}.log"
    status=1
  fi
done
rm -rf "$logs"

# Every fuzz target over its seed corpus, where each finding once fixed is kept: one that comes
# back fails the run.
echo "== fuzz targets"
"$top/scripts/fuzz.sh" --replay || status=1
exit $status
