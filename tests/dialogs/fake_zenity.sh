#!/bin/sh
# Stands in for zenity: records the arguments of each dialog it is asked for (NUL-separated,
# one file per call, numbered from 1) and answers as the test told it to.
dir="$KIV_ZENITY_DIR"
if [ "$1" = "--version" ]; then
  # A zenity that cannot start: SDL then uses its own X11 box.
  [ -e "$dir/unusable" ] && exit 1
  echo 3.44.0
  exit 0
fi
n=1
while [ -e "$dir/args.$n" ]; do n=$((n + 1)); done
for arg in "$@"; do printf '%s\0' "$arg"; done > "$dir/args.$n"
[ -f "$dir/reply" ] && cat "$dir/reply"
exit "$(cat "$dir/exit" 2>/dev/null || echo 0)"
