#!/usr/bin/env bash
# The module's dynamic symbol table defines exactly the three Kiv* functions, under plain C
# names: every other symbol of ours (the allocation functions, the C++ runtime) stays inside.
set -euo pipefail
module=$1
table=$(nm -D --defined-only "$module")
defined=$(awk 'NF >= 3 { print $NF }' <<<"$table" | sort)
expected=$(printf '%s\n' KivBuildIdentity KivCreateInterface KivEnumerateInterfaces)
if [ "$defined" != "$expected" ]; then
  echo "defined dynamic symbols of $module, expected only the three Kiv* functions:"
  echo "$table"
  exit 1
fi
# Functions, in the text section.
if [ "$(awk '$2 == "T"' <<<"$table" | wc -l)" != 3 ]; then
  echo "the exports are not three functions:"
  echo "$table"
  exit 1
fi
echo "exports: $(echo $defined)"
