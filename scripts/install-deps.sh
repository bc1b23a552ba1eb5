#!/usr/bin/env bash
# Installs the Debian packages QUORIN needs, when any is missing: with --run only what building
# and running the programs takes; with no option also what the tests, benches and fuzz targets
# take.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  libtermkey-dev libtelnet-dev
)
test_packages=(
  clang googletest libgtest-dev libbenchmark-dev libvterm-dev
  libfuzzer-14-dev man-db groff-base
  lrzsz socat tmux picocom telnet expect asciinema dpkg-dev bash-completion
  libpng-dev vttest ansilove vim less procps dialog inetutils-telnetd bubblewrap
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "These packages are missing and I cannot install them without root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
