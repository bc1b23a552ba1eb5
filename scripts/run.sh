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

# The help texts go into the home folder once; a file the user has there (any case) stays.
if [ -z "$(find "$QUORIN" -maxdepth 1 -iname 'quohelp.hlp' -print -quit)" ]; then
  cp "$top/data/QUOHELP.HLP" "${QUORIN%/}/QUOHELP.HLP"
fi

cd "$QUORIN"
exec "$bin/quorin" "$@"
