#!/usr/bin/env bash
# The module's dynamic symbol table defines exactly the three Kiv* functions.
set -euo pipefail
module=$1
defined=$(nm -D --defined-only "$module" | awk '$2 ~ /^[A-Z]$/ { print $3 }' | sort)
expected=$(printf '%s\n' KivBuildIdentity KivCreateInterface KivEnumerateInterfaces)
if [ "$defined" != "$expected" ]; then
  echo "exported symbols of $module:"
  echo "$defined"
  exit 1
fi
# And they carry plain C names: none of them is a mangled C++ name.
nm -D --defined-only "$module" | grep -q ' _Z' && { echo "a mangled name is exported"; exit 1; }
echo "exports: $(echo $defined)"
