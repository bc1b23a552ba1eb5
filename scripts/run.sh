#!/usr/bin/env bash
# Builds the programs alone (Release, no tests, benches or fuzz targets, in build-run/), makes
# sure their resident driver is loaded on the default line, and starts the main program with its
# home folder outside the clone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-run"
"$top/scripts/install-deps.sh" --run
# A compiler cache, where there is one, makes the build of a second clone quick.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIN_TESTS=OFF -DQUORIN_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
bin="$build/src/programs"

export QUORIN="${QUORIN:-${XDG_DATA_HOME:-$HOME/.local/share}/quorin/}"
mkdir -p "$QUORIN"

if ! "$bin/quorincom" --status >/dev/null 2>&1; then
  "$bin/quorincom"
fi
"$bin/quorincom" --status

# The help texts and the built-in configuration go into the home folder once; a file the user
# has there (any case) stays, so only a damaged QUORIN.CNF gives QUORIN's message about it.
put_once() {
  if [ -z "$(find "$QUORIN" -maxdepth 1 -iname "$2" -print -quit)" ]; then
    cp "$1" "${QUORIN%/}/$2"
  fi
}
put_once "$top/data/QUOHELP.HLP" QUOHELP.HLP
# A first run gets the ANSI emulation with UTF-8, as today's hosts want; QUORIN's own built-in
# settings (build/data/QUORIN.CNF) stay as they are. QUORIN.INI comes only with a new QUORIN.CNF.
if [ -z "$(find "$QUORIN" -maxdepth 1 -iname QUORIN.CNF -print -quit)" ]; then
  put_once "$top/data/first-run/QUORIN.INI" QUORIN.INI
fi
put_once "$build/data/first-run/QUORIN.CNF" QUORIN.CNF

# The manual pages, where man finds them for programs in ~/.local/bin.
mandir="${XDG_DATA_HOME:-$HOME/.local/share}/man"
mkdir -p "$mandir/man1" "$mandir/man5"
cp "$top"/man/*.1 "$mandir/man1/"
cp "$top"/man/*.5 "$mandir/man5/"

cd "$QUORIN"
exec "$bin/quorin" "$@"
