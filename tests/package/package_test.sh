#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from the build folder given, unpacked into
# a scratch root with dpkg -x, and used from there only: --version, every manual page, the bash
# completion of each program, and a short session (quorincom, then quorin to its banner and ALT-X)
# in which quorin brings its shared files into an empty home.
#   tests/package/package_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/quorin-package-XXXXXX)
tmux_socket="quorin-package-$$"
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  [ -x "$work/root/usr/bin/quorincom" ] && QUORINCOM_DIR="$work/sock" "$work/root/usr/bin/quorincom" --unload >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Polls `command` for up to `seconds`.
eventually() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/quorin_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends | grep -q libtermkey || fail "the package does not depend on libtermkey"
dpkg -x "$deb" "$work/root"
usr="$work/root/usr"

for program in quorin quorincom gatekeep huepaint rawtake rawgive; do
  [ "$("$usr/bin/$program" --version)" = "$program (QUORIN) 3.10" ] || fail "$program --version"
done
for page in "$usr"/share/man/man1/{quorin,quorincom,gatekeep,huepaint,rawtake,rawgive}.1 "$usr/share/man/man5/quorin.5"; do
  [ -f "$page" ] || fail "no page $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt")
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  grep -q "^NAME" "$work/page.txt" || fail "man -l $page shows no NAME"
done
cmp -s "$usr/share/quorin/QUOHELP.HLP" "$source_dir/data/QUOHELP.HLP" || fail "share/quorin/QUOHELP.HLP"
cmp -s "$usr/share/quorin/QUORIN.CNF" "$build/data/QUORIN.CNF" || fail "share/quorin/QUORIN.CNF"

# What the completion offers for the last word of a command line, as bash-completion runs it.
offered() {
  LINE="$1" bash -c '
    [ -f /usr/share/bash-completion/bash_completion ] && source /usr/share/bash-completion/bash_completion
    source "$0"
    read -ra COMP_WORDS <<<"$LINE"
    [[ $LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$LINE COMP_POINT=${#LINE}
    fn=$(complete -p "${COMP_WORDS[0]}" | sed "s/.*-F \([^ ]*\) .*/\1/")
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
    echo "${COMPREPLY[*]}"' "$usr/share/bash-completion/completions/${1%% *}"
}
expect_offer() {
  local got
  got=$(offered "$1")
  [ "$got" = "$2" ] || fail "completion of '$1': '$got', not '$2'"
}
expect_offer "quorin -DI" "-DIAL"
expect_offer "quorin -ha" "-HANGUP"
expect_offer "quorin --c" "--calls --csv"
expect_offer "quorin --r" "--record"
expect_offer "quorincom --u" "--unload"
expect_offer "quorincom --com2 p" "pty pty,dcd"
expect_offer "quorincom --com1 modem,listen=2323,p" "modem,listen=2323,phonebook= modem,listen=2323,pace"
expect_offer "gatekeep --" "--mono --help --version"
expect_offer "huepaint --m" "--mono"
expect_offer "rawtake --h" "--help"
expect_offer "rawgive --v" "--version"

# A session from the installed tree alone: the build folder is out of reach by name.
mkdir -m 700 "$work/sock"
mkdir "$work/home"
export QUORINCOM_DIR="$work/sock"
"$usr/bin/quorincom" --com1 pty >"$work/quorincom.txt" || fail "quorincom did not start: $(cat "$work/quorincom.txt")"
screen() { tmux -L "$tmux_socket" capture-pane -p -t q 2>/dev/null; }
shows() { screen | grep -qF "$1"; }
tmux -L "$tmux_socket" new-session -d -s q -x 80 -y 25 \
  "cd $work/home && QUORINCOM_DIR=$work/sock TERM=xterm env -u QUORIN $usr/bin/quorin; echo EXITED=\$?; sleep 30"
eventually 10 shows "Create it?" || fail "no offer to create PHONE.DIR: $(screen)"
for file in QUOHELP.HLP QUORIN.CNF; do
  cmp -s "$usr/share/quorin/$file" "$work/home/$file" || fail "$file was not brought into the home"
done
tmux -L "$tmux_socket" send-keys -t q y
eventually 10 shows "Telecommunications  System" || fail "no banner: $(screen)"
shows "ERROR" && fail "a message at start: $(screen)"
tmux -L "$tmux_socket" send-keys -t q Escape
eventually 15 shows "Off Line" || fail "no terminal: $(screen)"
tmux -L "$tmux_socket" send-keys -t q M-x
eventually 10 shows "Are you sure" || fail "ALT-X asks nothing: $(screen)"
tmux -L "$tmux_socket" send-keys -t q y
eventually 10 shows "EXITED=0" || fail "quorin did not end with 0: $(screen)"
echo "package test passed"
