#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that is not below its own in the README's
# list of folders, or when a library's CMakeLists.txt links one. Prints every such include or link.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# "N. `a` | `b` — ..." in the README's Layout list: every folder named on line N has rank N.
declare -A rank=()
while IFS= read -r line; do
  n=${line%%.*}
  names=${line#*. }
  names=${names%%—*}
  for name in $(grep -o '`[a-z_]*`' <<<"$names" | tr -d '`'); do
    rank[$name]=$n
  done
done < <(sed -n '/^## Layout/,/^## /p' README.md | grep -E '^[0-9]+\. `')

if [ ${#rank[@]} -eq 0 ]; then
  echo "check-layers: no list of folders found under '## Layout' in README.md" >&2
  exit 2
fi

status=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]:-}" ]; then
    echo "src/$folder: not in the README's list of folders"
    status=1
  fi
done

# Includes: "folder/…" from a file of another folder must name a lower rank.
while IFS=: read -r file _ target; do
  from=${file#src/}
  from=${from%%/*}
  to=${target%%/*}
  [ "$from" = "$to" ] && continue
  [ -n "${rank[$to]:-}" ] || continue  # not a folder of src/ (a system header path)
  if [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
    echo "$file includes $target: $to is not below $from"
    status=1
  fi
done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' src --include='*.h' --include='*.cpp' |
         sed -E 's/:([0-9]+):#include "/:\1:/; s/"$//')

# Links: quorin_NAME (quorin_driver_client, quorin_driver_daemon are driver's) named in a
# folder's CMakeLists.txt other than the library it defines.
for cm in src/*/CMakeLists.txt; do
  folder=$(basename "$(dirname "$cm")")
  for lib in $(grep -oE 'quorin_[a-z_]+(\.[a-z]+)?' "$cm" | grep -v '\.' | sort -u); do
    to=${lib#quorin_}
    case $to in driver_*) to=driver ;; esac
    [ "$to" = "$folder" ] && continue
    if [ -z "${rank[$to]:-}" ]; then
      echo "$cm links $lib: no folder $to in the README's list"
      status=1
    elif [ "${rank[$to]}" -ge "${rank[$folder]}" ]; then
      echo "$cm links $lib: $to is not below $folder"
      status=1
    fi
  done
done

if grep -rn 'LINK_INTERFACE_MULTIPLICITY' CMakeLists.txt src >/dev/null; then
  echo "a library is linked more than once around a cycle (LINK_INTERFACE_MULTIPLICITY)"
  status=1
fi

[ $status -eq 0 ] && echo "check-layers: every include and link runs downward"
exit $status
