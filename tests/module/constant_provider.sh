#!/usr/bin/env bash
# The static module object is load-time data, not built by start-up code: it sits in the
# initialised data of the file (not in .bss, where an object a constructor fills would be),
# and both of its faces' vtable pointers are dynamic relocations into the object's vtable,
# written by the system loader when the file is mapped.
set -euo pipefail
module=$1
symbol=$(nm -C -S "$module" | grep -E ' kiv::ui::sdl3::\(anonymous namespace\)::g_provider$' || true)
if [ -z "$symbol" ]; then
  echo "no symbol for the module object in $module (stripped?)"
  exit 1
fi
read -r address size type _ <<<"$symbol"
if [ "$type" != d ] && [ "$type" != D ]; then
  echo "the module object is in section type '$type', not initialised data: $symbol"
  exit 1
fi
read -r vtable vtable_size _ <<<"$(nm -C -S "$module" | grep -E ' vtable for kiv::ui::sdl3::SDL3UIProvider$')"
relocations=$(readelf -r --wide "$module")
# The two faces: the IModule vptr at offset 0, the IDriverModule vptr at offset 8.
for offset in 0 8; do
  where=$(printf '%x' $((0x$address + offset)))
  addend=$(awk -v w="$where" '$3 == "R_X86_64_RELATIVE" { a = $1; sub(/^0+/, "", a); if (a == w) print $4 }' <<<"$relocations")
  if [ -z "$addend" ]; then
    echo "no load-time relocation fills the vtable pointer at offset $offset of the module object"
    exit 1
  fi
  if (( 0x$addend < 0x$vtable || 0x$addend >= 0x$vtable + 0x$vtable_size )); then
    echo "the pointer at offset $offset ($addend) is not into the module object's vtable ($vtable + $vtable_size)"
    exit 1
  fi
done
echo "module object at 0x$address (size 0x$size), vtable pointers relocated at load time"
