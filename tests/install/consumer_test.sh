#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the outside consumer project against the
# installed package, and runs it.
set -euo pipefail
build=$1
src=$2
sdl_prefix=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$src" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix${sdl_prefix:+;$sdl_prefix}" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$work/consumer/consumer" 2>&1)
echo "$out"
grep -q "consumer: .* sdl3 HasDisplay=0" <<<"$out"
# The installed demo host runs from the prefix too, and finds the installed module by itself.
host_out=$("$work/prefix/bin/kivhost" run --frames 2 --set ui.sdl.video_driver=dummy 2>&1)
grep -q "video driver: dummy" <<<"$host_out" || { echo "$host_out"; exit 1; }
