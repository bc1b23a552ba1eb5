#!/usr/bin/env bash
# Builds QUORIN, makes sure its resident driver is loaded on the default line, and starts the
# main program with its home folder outside the clone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" "$top/build"
bin="$top/build/src/programs"

export QUORIN="${QUORIN:-${XDG_DATA_HOME:-$HOME/.local/share}/quorin/}"
mkdir -p "$QUORIN"

if ! "$bin/quorincom" --status >/dev/null 2>&1; then
  "$bin/quorincom"
fi
"$bin/quorincom" --status

if [ -x "$bin/quorin" ]; then
  cd "$QUORIN"
  exec "$bin/quorin" "$@"
fi
echo
echo "The resident driver quorincom is loaded (see above); its home folder is $QUORIN."
echo "The main program quorin is not part of this build yet; rawtake and rawgive work on the line:"
echo "  $bin/rawtake FILE     $bin/rawgive FILE"
echo "Stop the driver with: $bin/quorincom --unload"
