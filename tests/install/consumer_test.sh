#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds, against the installed package alone,
# the outside consumer projects and the minimal host (examples/minimal_host). Runs them headless,
# then on an X server of its own: the minimal host's message box answered with a real key, the
# Xlib consumer's handles compared with the X server's own answers.
#
#   consumer_test.sh BUILD_DIR CONSUMER_SRC MINIMAL_HOST_SRC [SDL_PREFIX]
set -euo pipefail
build=$1
src=$2
minimal_src=$3
sdl_prefix=${4:-}
work=$(mktemp -d)
xvfb_pid="" host_pid=""
cleanup() {
  # Only what this script started, by PID.
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=tests/support/answer_box.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/answer_box.sh"
# expect NAME OUTPUT REGEX...: every pattern matches a line of OUTPUT.
expect() {
  local name=$1 out=$2
  shift 2
  for pattern in "$@"; do
    grep -Eq -- "$pattern" <<<"$out" || { echo "$out"; fail "$name: no line matching '$pattern'"; }
  done
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
paths="$prefix${sdl_prefix:+;$sdl_prefix}"
cmake -S "$src" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$paths" >/dev/null
cmake --build "$work/consumer" >/dev/null
cmake -S "$minimal_src" -B "$work/minimal" -DCMAKE_PREFIX_PATH="$paths" >/dev/null
cmake --build "$work/minimal" >/dev/null
minimal="$work/minimal/minimal_host"

# Headless: no display of any kind.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER)
out=$("${headless[@]}" timeout -k 2 60 "$work/consumer/consumer" 2>&1) || fail "consumer exited with $?: $out"
expect consumer "$out" "consumer: .* sdl3 HasDisplay=0"

out=$("${headless[@]}" timeout -k 2 60 "$minimal" 2>&1) || fail "minimal host (headless) exited with $?: $out"
expect "minimal host, headless" "$out" '^module: kivui-sdl3 [0-9.]+-dev\.g[0-9a-f]{8}$' '^driver: sdl3 HasDisplay=0$' \
  '^window: none \(SDL_CreateWindow failed: .+\)$' '^message box: failed \(.+\)$' '^events: 0, inputs: 0$' '^done$'
# Nothing can wake a headless pump: it waits out its time-out (1000 ms) instead of spinning.
waited=$(sed -nE 's/^wake: false after ([0-9]+) ms$/\1/p' <<<"$out")
[ -n "$waited" ] && [ "$waited" -ge 1000 ] || { echo "$out"; fail "headless wake line, or a pump that did not wait"; }

out=$("${headless[@]}" timeout -k 2 60 "$minimal" --set ui.sdl.video_driver=dummy 2>&1) || fail "minimal host (dummy) exited with $?: $out"
expect "minimal host, dummy" "$out" '^window: 480x320$' '^wake: true after [0-9]+ ms$' '^done$'

# Built without CMake, from the pkg-config files and a plain compiler line.
pc_path="$prefix/lib/pkgconfig${sdl_prefix:+:$sdl_prefix/lib/pkgconfig}"
pc() { PKG_CONFIG_PATH="$pc_path" pkg-config "$@"; }
pc_module=$(pc --variable=module kivui-sdl3)
[ -f "$pc_module" ] || fail "pkg-config's module variable names no file: '$pc_module'"
rpaths=()
for dir in $(pc --libs-only-L kivui-sdl3-host sdl3); do rpaths+=("-Wl,-rpath,${dir#-L}"); done
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -std=c++20 -Wall -Wextra -Werror -DKIVUI_SDL3_MODULE="\"$pc_module\"" "$minimal_src/main.cpp" -o "$work/minimal_pc" \
  $(pc --cflags --libs kivui-sdl3-host sdl3) -pthread "${rpaths[@]}" >"$work/pc.log" 2>&1 ||
  { cat "$work/pc.log"; fail "the minimal host does not build with pkg-config"; }
out=$("${headless[@]}" timeout -k 2 60 "$work/minimal_pc" --set ui.sdl.video_driver=dummy 2>&1) ||
  fail "minimal host (pkg-config, dummy) exited with $?: $out"
expect "minimal host, pkg-config" "$out" '^module: kivui-sdl3 ' '^window: 480x320$' '^drawing: ' '^done$'

# Shipped in a folder of its own (a name beyond ASCII), with the module and the libraries it
# loads beside it, and the install gone: it finds the module beside itself.
app="$work/app 日本 été"
mkdir -p "$app"
cp "$minimal" "$prefix/lib/libkivui-sdl3.so" "$prefix/lib/libkivbase.so" "$app/"
[ -z "$sdl_prefix" ] || cp -L "$sdl_prefix/lib/libSDL3.so.0" "$app/"
mv "$prefix" "$prefix.away"
code=0
out=$("${headless[@]}" timeout -k 2 60 "$app/minimal_host" --set ui.sdl.video_driver=dummy 2>&1) || code=$?
mv "$prefix.away" "$prefix"
[ "$code" = 0 ] || fail "minimal host (copied, install gone) exited with $code: $out"
expect "minimal host, copied" "$out" '^module: kivui-sdl3 ' '^window: 480x320$' '^done$'

# The whole sequence leaks nothing and touches nothing it should not. The module's blocks are
# freed by the host's delete by design (they come from malloc), which memcheck calls mismatched.
if command -v valgrind >/dev/null; then
  "${headless[@]}" timeout -k 2 120 valgrind -q --show-mismatched-frees=no --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=9 "$minimal" --set ui.sdl.video_driver=dummy \
    >"$work/valgrind.out" 2>&1 || { cat "$work/valgrind.out"; fail "minimal host under valgrind"; }
fi

# The installed demo host runs from the prefix too, and finds the installed module by itself.
out=$("${headless[@]}" timeout -k 2 60 "$prefix/bin/kivhost" run --frames 2 --set ui.sdl.video_driver=dummy 2>&1) ||
  fail "kivhost exited with $?: $out"
expect kivhost "$out" "video driver: dummy"

# On an X server that picks a free display itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
x11=(env -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER DISPLAY=":$(head -n 1 "$work/display")" XDG_SESSION_TYPE=x11)

out=$("${x11[@]}" timeout -k 2 60 "$work/consumer/xlib_consumer" 2>&1) || fail "xlib consumer exited with $?: $out"
expect "xlib consumer" "$out" '^xlib consumer: display :[0-9]+, window [0-9]+, 333x211'

# Drawn with SDL's renderer and with OpenGL, by the copy in its own folder with the install
# gone: the window keeps its native handle, and until the box comes (which takes the focus) no
# focus is lost and nothing is minimised or restored.
mv "$prefix" "$prefix.away"
for draw in renderer opengl; do
  "${x11[@]}" timeout -k 2 90 "$app/minimal_host" --draw "$draw" >"$work/minimal.out" 2>&1 &
  host_pid=$!
  # The worker's box: found by its title, answered with Return until it has gone.
  answer_box "minimal host box" "$host_pid" 150 "${x11[@]}"
  code=0
  wait "$host_pid" || code=$?
  host_pid=""
  out=$(cat "$work/minimal.out")
  [ "$code" = 0 ] || { echo "$out"; fail "minimal host (x11, $draw) exited with $code"; }
  [ -n "$answered" ] || { echo "$out"; fail "the minimal host's message box never appeared"; }
  expect "minimal host, x11, $draw" "$out" '^driver: sdl3 HasDisplay=1$' '^window: 480x320$' '^message box: button 0$' \
    "^drawing: (renderer .+|opengl)$" '^native window: kept$' '^before the box: focus lost: 0, minimised or restored: 0$' '^done$'
  grep -q '^drawing: failed' <<<"$out" && { echo "$out"; fail "minimal host (x11, $draw) could not draw"; }
  waited=$(sed -nE 's/^wake: true after ([0-9]+) ms$/\1/p' <<<"$out")
  [ -n "$waited" ] && [ "$waited" -lt 1000 ] || { echo "$out"; fail "the wake did not end the waiting pump"; }
done
mv "$prefix.away" "$prefix"
echo "install consumers: all passed"
