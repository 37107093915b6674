#!/usr/bin/env bash
# The rest of the module-against-raw-SDL table: queries, monitors and six-code-point text in
# callgrind instructions (wall time beside them), allocations per query, system calls of an
# empty pump and the wake-up on x11 with the window shown; then the footprint (bench/footprint.py):
# peak memory and its breakdown, and start-up to the first frame, of the minimal host and the
# demo host against a raw SDL program with the same window, on an Xvfb of its own.
#
#   bench/desktop_run.sh BUILD_DIR [--quick]
set -euo pipefail

build=${1:?usage: bench/desktop_run.sh BUILD_DIR [--quick]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$build/bin
cmake --build "$build" --target kiv_desktop_bench kiv_raw_window kiv_minimal_host kivhost kivui-sdl3 >/dev/null
min_time=0.5
[ "${2:-}" = "--quick" ] && min_time=0.1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled:)

"${run_env[@]}" "$bin/kiv_desktop_bench" --benchmark_min_time="$min_time" --benchmark_out="$work/wall.json" \
  --benchmark_out_format=json >"$work/wall.txt" 2>&1 || { cat "$work/wall.txt" >&2; exit 1; }
"${run_env[@]}" valgrind --tool=callgrind --collect-atstart=no --instr-atstart=no \
  --callgrind-out-file="$work/callgrind.out" "$bin/kiv_desktop_bench" --instructions >"$work/callgrind.txt" 2>&1 \
  || { cat "$work/callgrind.txt" >&2; exit 1; }
"${run_env[@]}" "$bin/kiv_desktop_bench" --allocations 2>/dev/null | grep -E '^(alloc|video_running) ' >"$work/allocations.txt"

# System calls of 20000 empty polls by each side, from the same start-up.
syscalls() {
  "${run_env[@]}" strace -f -c -o "$work/strace.$1" "$bin/kiv_desktop_bench" --empty 20000 "$1" >/dev/null 2>&1
  awk '$NF == "total" { print $4 }' "$work/strace.$1"
}
if command -v strace >/dev/null; then
  for side in raw pump; do echo "syscalls $side $(syscalls "$side")" >>"$work/syscalls.txt"; done
fi

# The wake-up needs a real X server: xvfb-run starts one.
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" env DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$bin/kiv_desktop_bench" --wake 500 2>/dev/null | grep '^wake_us' >"$work/wake.txt" || true
fi

status=0
python3 "$here/desktop_report.py" "$work" || status=$?
echo
python3 "$here/footprint.py" "$bin" "${2:-}" || status=$?
exit "$status"
