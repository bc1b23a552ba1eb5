#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that is not below its own in the README's
# list of folders, or when a library's CMakeLists.txt links one; and when a header below the top
# layer, outside core, declares a std::function member: a hook there would be a way up that does
# not go through core's hook record (core/hooks.h). Prints every such include, link or member.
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

# Hooks: a std::function member of a header in a folder above core and below the top layer (app's
# line). The callbacks below are no hooks: each is handed in by the caller of one function or the
# owner of one object, and runs only for that call or object.
allowed_callbacks=(
  platform/command_runner.h:suspend platform/command_runner.h:resume  # run_command's options
  platform/command_runner.h:send platform/command_runner.h:receive platform/command_runner.h:must_end
  platform/idle.h:events platform/idle.h:before_block platform/idle.h:run  # an idle gate's sources
  platform/renderer.h:change_check_  # a renderer's size check, given by its owner
  driver/client/driver_client.h:on_lost_  # a client's end, given by its owner
  security/gatekeep.h:console security/gatekeep.h:start_screen  # run_gatekeep's input and output
  security/gatekeep.h:leave_screen security/gatekeep.h:open_printer
)
top_rank=${rank[app]}
while IFS=: read -r file line text; do
  from=${file#src/}
  from=${from%%/*}
  [ "$from" = core ] && continue
  [ -n "${rank[$from]:-}" ] && [ "${rank[$from]}" -ge "$top_rank" ] && continue
  name=$(sed -E 's/.*>[[:space:]]*([A-Za-z_][A-Za-z_0-9]*)[[:space:]]*(=.*|\{.*\})?;.*/\1/' <<<"$text")
  allowed=0
  for entry in "${allowed_callbacks[@]}"; do
    [ "$entry" = "${file#src/}:$name" ] && allowed=1
  done
  [ $allowed -eq 1 ] && continue
  echo "$file:$line: std::function member '$name': a hook outside core's hook record (core/hooks.h)"
  status=1
done < <(grep -rnE '^[[:space:]]*(mutable[[:space:]]+)?std::function<.*>[[:space:]]*[A-Za-z_][A-Za-z_0-9]*[[:space:]]*(=[^;]*|\{[^;]*\})?;' \
           src --include='*.h')

if grep -rn 'LINK_INTERFACE_MULTIPLICITY' CMakeLists.txt src >/dev/null; then
  echo "a library is linked more than once around a cycle (LINK_INTERFACE_MULTIPLICITY)"
  status=1
fi

[ $status -eq 0 ] && echo "check-layers: every include and link runs downward, and every hook upward is core's"
exit $status
