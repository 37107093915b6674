#!/usr/bin/env bash
# The layers depend one way: host -> module -> driver (ui/sdl3) -> contract (ui) -> settings -> base.
# Fails, naming the file and the include, when a file includes from a layer above its own.
#
# ui/x11_native.h is the hosts' one include over the whole SDK (the contract and the module
# boundary with Xlib's macros set aside): it sits above every layer, so it is checked only for
# that, that no file of the tree outside tests/ includes it.
set -euo pipefail
root=$1
status=0
umbrellas=(ui/x11_native.h)

# check FOLDER "FOLDERS IT MAY INCLUDE FROM" (ui/sdl3 is a layer of its own above ui)
check() {
  local folder=$1 allowed=$2 file line target
  while IFS= read -r file; do
    local relative=${file#"$root"/} umbrella skip=0
    for umbrella in "${umbrellas[@]}"; do [ "$relative" = "$umbrella" ] && skip=1; done
    [ "$skip" = 1 ] && continue
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%\"*}
      case "$target" in
        */*) ;;
        *) continue ;;  # a file beside it
      esac
      local ok=0 prefix
      for prefix in $allowed; do
        [[ "$target" == "$prefix"/* ]] && ok=1
      done
      if [[ "$target" == ui/sdl3/* && " $allowed " != *" ui/sdl3 "* ]]; then ok=0; fi
      if [ "$ok" = 0 ]; then
        echo "${file#"$root"/}: includes \"$target\", above its layer (may include: $allowed)"
        status=1
      fi
    done < <(grep -h '^#include "' "$file" || true)
  done < <(find "$root/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
}

for umbrella in "${umbrellas[@]}"; do
  if users=$(grep -rl --include='*.h' --include='*.cpp' "#include \"$umbrella\"" "$root"/base "$root"/settings "$root"/ui "$root"/module "$root"/host); then
    echo "$umbrella is for hosts only, yet included by: $users"
    status=1
  fi
done

check base "base"
check settings "base settings"
check ui "base settings ui"
check ui/sdl3 "base settings ui ui/sdl3"
check module "base settings ui ui/sdl3 module"
check host "base settings ui module host"
exit $status
