#!/usr/bin/env bash
# Builds QUORIN and runs every test: once as built, once more under AddressSanitizer and UBSan.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/build.sh" "$top/build"
"$top/scripts/build.sh" "$top/build-asan" -DQUORIN_SANITIZE=ON -DQUORIN_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  (cd "$top/$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1
done
exit $status
