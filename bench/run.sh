#!/usr/bin/env bash
# The event benchmarks: wall time (Google Benchmark) and instruction counts (callgrind, which
# repeat to the instruction; wall time swings between runs), each pump case as a ratio to raw
# SDL on the same batch; then the desktop half and the footprint (bench/desktop_run.sh), then
# input latency with real input on x11 and sway (bench/latency.py), on SDL 3.2 and, when
# build-sdl3.4 is there, on SDL 3.4 too.
#
#   bench/run.sh BUILD_DIR [--quick]
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR [--quick]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$build/bin/kiv_event_bench
cmake --build "$build" --target kiv_event_bench >/dev/null
min_time=0.5
[ "${2:-}" = "--quick" ] && min_time=0.1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No display and no session bus: the dummy driver needs neither.
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled:)

"${run_env[@]}" "$bin" --benchmark_min_time="$min_time" --benchmark_out="$work/wall.json" \
  --benchmark_out_format=json >"$work/wall.txt" 2>&1 || { cat "$work/wall.txt" >&2; exit 1; }

if command -v valgrind >/dev/null; then
  "${run_env[@]}" valgrind --tool=callgrind --collect-atstart=no --instr-atstart=no \
    --callgrind-out-file="$work/callgrind.out" "$bin" --instructions >"$work/callgrind.txt" 2>&1 \
    || { cat "$work/callgrind.txt" >&2; exit 1; }
fi

status=0
python3 "$here/report.py" "$work/wall.json" "$work"/callgrind.out.* || status=$?
# Queries, monitors, six-code-point text, the x11 wake-up and peak memory: the rest of the table.
echo
"$here/desktop_run.sh" "$build" "${2:-}" || status=$?

# Real input to the listener: the module against raw SDL of the same version and GLFW.
echo
cmake --build "$build" --target kiv_latency >/dev/null
latency_args=()
root=$(cd "$here/.." && pwd)
sdl34_prefix=$("$root/scripts/setup.sh" --print-current-sdl3-prefix 2>/dev/null || true)
if [ -n "$sdl34_prefix" ] && [ -f "$root/build-sdl3.4/CMakeCache.txt" ]; then
  cmake --build "$root/build-sdl3.4" --target kivui-sdl3 >/dev/null
  latency_args+=(--sdl3.4 "$root/build-sdl3.4/bin/libkivui-sdl3.so" "$sdl34_prefix/lib")
fi
python3 "$here/latency.py" "$build/bin" ${2:+"$2"} "${latency_args[@]}" || status=$?
exit "$status"
