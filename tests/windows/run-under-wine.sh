#!/usr/bin/env bash
# Runs the Windows test program of a Windows build under Wine, each test in a process of its
# own, on an X server of its own with a window manager, and serves the program's requests for
# the Linux X tools it cannot start itself (xdotool, the XDND drag source). Also checks the
# module DLL's export table with the mingw-w64 objdump. Exits non-zero when anything failed.
#
#   tests/windows/run-under-wine.sh WINDOWS_BUILD_DIR XCLIENT
#
# XCLIENT is kiv_xclient of a Linux build (tests/support/kiv_xclient.cpp). KIV_WINE_FILTER, a
# gtest filter, runs only the tests it matches.
set -euo pipefail

build=$(cd "${1:?usage: run-under-wine.sh WINDOWS_BUILD_DIR XCLIENT}" && pwd)
xclient=${2:?usage: run-under-wine.sh WINDOWS_BUILD_DIR XCLIENT}
bin="$build/bin"
program="$bin/kivui_windows_tests.exe"
test_timeout=120

say() { printf '[wine] %s\n' "$*" >&2; }
# shellcheck source=tests/support/answer_box.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/answer_box.sh"

wine=$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n 1 || true)
wineserver=$(dpkg -L wine64 2>/dev/null | grep -E '/wineserver(64)?$' | head -n 1 || true)
[ -x "$wine" ] && [ -x "$wineserver" ] || { say "wine64 is not installed (scripts/setup-windows.sh)"; exit 1; }
[ -f "$program" ] || { say "no $program: build the Windows build first"; exit 1; }
[ -x "$xclient" ] || { say "no X client at $xclient"; exit 1; }

work=$(mktemp -d "$build/wine-run.XXXXXX")
xvfb_pid="" wm_pid="" agent_pid=""
cleanup() {
  # Only what this script started, by PID; the wineserver of our own prefix by its own call.
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine in a prefix of its own under the build folder, quiet, without the Mono and Gecko
# installers (whose dialogs would wait for a user).
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# An X server that picks a free display itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { say "Xvfb did not start"; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
"$xclient" wm-check 10000 >/dev/null || { say "openbox did not come up"; exit 1; }

# Requests of the program: one file per request, one argument per line, the first naming the tool.
agent_dir="$work/agent"
mkdir -p "$agent_dir"
export KIV_WINE_AGENT_DIR="$agent_dir"
serve_requests() {
  local req base tool rc
  local -a args
  while :; do
    for req in "$agent_dir"/*.req; do
      [ -e "$req" ] || continue
      base=${req%.req}
      mapfile -t args <"$req"
      rm -f "$req"
      case "${args[0]:-}" in
        xdotool) tool=xdotool ;;
        xclient) tool=$xclient ;;
        *) tool="" ;;
      esac
      rc=127
      if [ -n "$tool" ]; then
        rc=0
        timeout -k 2 30 "$tool" "${args[@]:1}" >"$base.out" 2>&1 </dev/null || rc=$?
      else
        echo "not a tool of the agent: ${args[0]:-}" >"$base.out"
      fi
      echo "$rc" >"$base.rc.tmp" && mv "$base.rc.tmp" "$base.rc"
    done
    sleep 0.02
  done
}
serve_requests &
agent_pid=$!

passed=0
failed=0
failures=()
record() {  # record NAME STATUS
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$1"); fi
}

# The export table, as the mingw-w64 objdump reads it: exactly the three entry points.
exports=$(x86_64-w64-mingw32-objdump -p "$bin/kivui-sdl3.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[ *[0-9]+\]/ { print $NF }' | sort | tr '\n' ' ')
if [ "$exports" = "KivBuildIdentity KivCreateInterface KivEnumerateInterfaces " ]; then
  echo "[       OK ] objdump: kivui-sdl3.dll exports $exports"
  record objdump_exports 0
else
  echo "[  FAILED  ] objdump: kivui-sdl3.dll exports '$exports'"
  record objdump_exports 1
fi

# A persistent wineserver for the prefix: every test process then starts in about a second.
[ -f "$WINEPREFIX/system.reg" ] || say "creating the Wine prefix $WINEPREFIX (once, about 15 s)"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
timeout -k 5 180 "$wine" "$program" --gtest_list_tests --gtest_filter="${KIV_WINE_FILTER:-*}" >"$work/list" 2>"$work/list.err" ||
  { say "cannot list the tests"; cat "$work/list.err" >&2; exit 1; }
mapfile -t tests < <(tr -d '\r' <"$work/list" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ ${#tests[@]} -gt 0 ] || { say "the program lists no tests"; exit 1; }

for t in "${tests[@]}"; do
  status=0
  (cd "$bin" && timeout -k 5 "$test_timeout" "$wine" "$program" --gtest_filter="$t" --gtest_brief=1) \
    >"$work/out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$work/out" | grep -v -E '^(Note: Google Test filter|\[==========\]|\[  PASSED  \])' || true
  case "$status" in
    0) echo "[       OK ] $t" ;;
    124) echo "[  FAILED  ] $t: no answer within ${test_timeout}s" ;;
  esac
  record "$t" "$status"
done

# The host program itself, as a user runs it on Windows.
status=0
(cd "$bin" && timeout -k 5 "$test_timeout" "$wine" kivhost.exe check kivui-sdl3.dll) >"$work/out" 2>&1 </dev/null || status=$?
if [ "$status" -eq 0 ]; then
  echo "[       OK ] kivhost.exe check kivui-sdl3.dll"
else
  tr -d '\r' <"$work/out"
  echo "[  FAILED  ] kivhost.exe check kivui-sdl3.dll (exit $status)"
fi
record kivhost_check "$status"

# The installed package, as a host engineer on Windows meets it: `cmake --install` into a prefix,
# the installed kivhost.exe started from it, and the minimal host (examples/minimal_host) built
# against the prefix and nothing else (its toolchain file, SDL3's and fmt's packages), then
# shipped as an app is: copied with the prefix's DLLs into a folder of its own and run there with
# the prefix gone, once drawing with SDL's renderer and once with OpenGL; the worker's box is
# answered with Return until it has gone.
installed_package() {
  local root prefix minimal app out status answered pid draw
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  prefix="$work/prefix" minimal="$work/minimal" app="$work/app"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; return 1; }
  (cd "$prefix/bin" && timeout -k 5 "$test_timeout" "$wine" kivhost.exe run --frames 2 --set ui.sdl.video_driver=dummy) \
    >"$work/out" 2>&1 </dev/null || { tr -d '\r' <"$work/out"; echo "installed kivhost.exe failed"; return 1; }
  grep -q "video driver: dummy" "$work/out" || { tr -d '\r' <"$work/out"; return 1; }
  cmake -S "$root/examples/minimal_host" -B "$minimal" -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/kivui-sdl3/mingw64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/minimal.log" 2>&1 &&
    cmake --build "$minimal" >>"$work/minimal.log" 2>&1 || { cat "$work/minimal.log"; return 1; }
  mkdir -p "$app"
  cp "$minimal/minimal_host.exe" "$prefix"/bin/*.dll "$app/"
  mv "$prefix" "$prefix.away"
  for draw in renderer opengl; do
    (cd "$work" && timeout -k 5 "$test_timeout" "$wine" "$app/minimal_host.exe" --draw "$draw") \
      >"$work/minimal.out" 2>&1 </dev/null &
    pid=$!
    answer_box "minimal host box" "$pid" 300
    status=0
    wait "$pid" || status=$?
    out=$(tr -d '\r' <"$work/minimal.out")
    echo "$out" | grep -E '^(module|driver|window|drawing|native|before the box|message box|wake|events|done)' || true
    [ "$status" -eq 0 ] && [ -n "$answered" ] ||
      { echo "$out"; echo "minimal host ($draw): exit $status, box answered: ${answered:-no}"; mv "$prefix.away" "$prefix"; return 1; }
    for line in '^driver: sdl3 HasDisplay=1$' '^window: 480x320$' '^drawing: (renderer .+|opengl)$' '^native window: kept$' \
      '^before the box: focus lost: 0, minimised or restored: 0$' '^message box: button 0$' '^wake: true after [0-9]{1,3} ms$' '^done$'; do
      grep -Eq "$line" <<<"$out" || { echo "minimal host ($draw): no line matching '$line'"; mv "$prefix.away" "$prefix"; return 1; }
    done
  done
  mv "$prefix.away" "$prefix"
}
status=0
installed_package || status=$?
if [ "$status" -eq 0 ]; then echo "[       OK ] installed package: kivhost.exe and the minimal host"; else echo "[  FAILED  ] installed package"; fi
record installed_package "$status"

# The host program's command line and paths beyond ASCII and beyond MAX_PATH: kivhost.exe and
# the DLLs it loads, copied into such folders, find the module beside themselves and take
# every argument as it was typed.
host_case() {  # host_case NAME EXPECTED-REGEX FOLDER ARGUMENTS...
  local name=$1 expect=$2 folder=$3
  shift 3
  status=0
  (cd "$folder" && timeout -k 5 "$test_timeout" "$wine" ./kivhost.exe "$@") >"$work/out" 2>&1 </dev/null || status=$?
  # The checker runs the module in a child process there too (but Wine cannot start a program
  # from a folder longer than MAX_PATH: there the checks run in kivhost.exe itself, and say so).
  if [ "$status" -eq 0 ] && tr -d '\r' <"$work/out" | grep -Eq -- "$expect" &&
    { [ -n "${allow_unisolated:-}" ] || ! grep -q 'checks run unisolated' "$work/out"; }; then
    echo "[       OK ] kivhost.exe: $name"
  else
    tr -d '\r' <"$work/out"
    echo "[  FAILED  ] kivhost.exe: $name (exit $status, expected a line matching '$expect')"
    [ "$status" -ne 0 ] || status=1
  fi
  record "kivhost_$name" "$status"
}
copy_host() {  # copy_host FOLDER
  mkdir -p "$1"
  cp "$bin/kivhost.exe" "$bin"/*.dll "$1/"
}
unicode="$work/日本 été"
copy_host "$unicode"
printf 'ui.sdl.video_driver = dummy\n' >"$unicode/réglages 日本.conf"
host_case "check from a folder named beyond ASCII" '^[0-9]+ passed, 0 failed$' "$unicode" check
host_case "check of a module path beyond ASCII" '^[0-9]+ passed, 0 failed$' "$unicode" check "kivui-sdl3.dll"
host_case "--config with a path beyond ASCII" '^video driver: +dummy$' "$unicode" report --config "réglages 日本.conf"
host_case "--set with a value beyond ASCII" 'été not available' "$unicode" report --headless-fallback \
  --set "ui.sdl.video_driver=été"
host_case "--set with a value the ANSI code page cannot hold" '日本 not available' "$unicode" report \
  --headless-fallback --set "ui.sdl.video_driver=日本"
long="$work/$(printf 'a%.0s' $(seq 1 120))/$(printf 'b%.0s' $(seq 1 120))/$(printf 'c%.0s' $(seq 1 60))"
copy_host "$long"
# Module DLLs that crash, stall or lie: the verdict names the check, with a non-zero exit.
# With a third argument the line may follow what the module printed without a line end;
# hostile_timeout sets the check's step time-out (3 s).
hostile_case() {  # hostile_case DLL EXPECTED-LINE [within]
  local whole=-x
  [ -z "${3:-}" ] || whole=
  local folder=${hostile_folder:-$bin}
  status=0
  (cd "$folder" && timeout -k 5 "$test_timeout" "$wine" ./kivhost.exe check --timeout "${hostile_timeout:-3}" "$1") >"$work/out" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 1 ] && tr -d '\r' <"$work/out" | grep -Fq $whole -- "$2"; then
    echo "[       OK ] kivhost.exe check $1${hostile_folder:+ (from $hostile_where)}"
    status=0
  else
    tr -d '\r' <"$work/out"
    echo "[  FAILED  ] kivhost.exe check $1${hostile_folder:+ (from $hostile_where)} (exit $status, expected the line '$2')"
    status=1
  fi
  record "kivhost_check_$1${hostile_folder:+_$hostile_where}" "$status"
}
hostile_case kiv_hostile_access_violation.dll \
  'FAIL  crashed (exception 0xC0000005) during: capacity 0 writes nothing and gives the full count'
hostile_case kiv_hostile_hangs.dll 'FAIL  timed out after 3 s during: capacity 0 writes nothing and gives the full count'
# The records travel on a handle of their own: the module's unfinished line cannot take one.
hostile_case kiv_hostile_partial_line.dll 'FAIL  build identity is N.N.N.N-dev.g and eight hex digits: "1.0"' within
# Records written by the module break the order the parent knows.
hostile_case kiv_hostile_forge_records.dll \
  "FAIL  records ended early: the checks not made: 'capacity 0 writes nothing and gives the full count' and those that follow"
# The crash is the verdict as soon as the child ends, though notepad holds its handles; and
# notepad ends with the check's job.
notepads() {  # the notepad.exe processes of this prefix
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -Fxq "WINEPREFIX=$WINEPREFIX" || continue
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -qi 'notepad' && echo "${p#/proc/}"
  done
  return 0
}
hostile_case kiv_hostile_notepad_crash.dll \
  'FAIL  crashed (exception 0xC0000005) during: capacity 0 writes nothing and gives the full count'
left=$(notepads)
if [ -z "$left" ]; then
  echo "[       OK ] kivhost.exe check: notepad.exe started by the module ended with the check"
  record kivhost_check_job 0
else
  echo "[  FAILED  ] kivhost.exe check: notepad.exe started by the module still runs (PIDs $left)"
  record kivhost_check_job 1
fi
# The child's memory is limited by its job, and running out is named. Wine takes 2 s or more to
# hand out the 4 GiB on an idle machine: the step time-out must not come before the verdict.
hostile_timeout=60 hostile_case kiv_hostile_allocates_unbounded.dll \
  'FAIL  ran out of memory (the child may use 4096 MiB) during: capacity 0 writes nothing and gives the full count'
# The checker killed: its child ends with it (the job is closed with the checker's handles).
isolated_children() {  # the checker's children of this prefix
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -Fxq "WINEPREFIX=$WINEPREFIX" || continue
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -q -- '--isolated-child' && echo "${p#/proc/}"
  done
  return 0
}
(cd "$bin" && exec "$wine" kivhost.exe check --timeout 100 kiv_hostile_hangs.dll) >"$work/out" 2>&1 </dev/null &
checker=$!
child=""
for _ in $(seq 1 300); do
  child=$(isolated_children)
  [ -n "$child" ] && break
  sleep 0.1
done
status=1
if [ -n "$child" ]; then
  kill -KILL "$checker" 2>/dev/null || true
  wait "$checker" 2>/dev/null || true
  for _ in $(seq 1 100); do
    [ -z "$(isolated_children)" ] && { status=0; break; }
    sleep 0.1
  done
fi
if [ "$status" -eq 0 ]; then
  echo "[       OK ] kivhost.exe check killed: its child ended with it"
else
  echo "[  FAILED  ] kivhost.exe check killed: its child (PIDs ${child:-none found}) $( [ -n "$child" ] && echo "still runs" || echo "was not seen")"
  kill -KILL "$checker" 2>/dev/null || true
fi
record kivhost_check_parent_killed "$status"
# The child's option is the parent's alone.
status=0
(cd "$bin" && timeout -k 5 "$test_timeout" "$wine" kivhost.exe check --isolated-child 1234 kivui-sdl3.dll) >"$work/out" 2>&1 </dev/null || status=$?
if [ "$status" -eq 2 ] && tr -d '\r' <"$work/out" | grep -Fq "is for the checker's own child, started by 'kivhost check'"; then
  echo "[       OK ] kivhost.exe check --isolated-child from the command line is refused"
  status=0
else
  tr -d '\r' <"$work/out"
  echo "[  FAILED  ] kivhost.exe check --isolated-child from the command line (exit $status)"
  status=1
fi
record kivhost_isolated_child_refused "$status"

# Module DLLs the system loader refuses: the error says what Windows' code means.
load_error_case() {  # load_error_case DLL EXPECTED-REGEX
  status=0
  (cd "$bin" && timeout -k 5 "$test_timeout" "$wine" kivhost.exe report --module "$1") >"$work/out" 2>&1 </dev/null ||
    status=$?
  if [ "$status" -eq 1 ] && tr -d '\r' <"$work/out" | grep -Eq -- "$2"; then
    echo "[       OK ] kivhost.exe report --module $1"
    status=0
  else
    tr -d '\r' <"$work/out"
    echo "[  FAILED  ] kivhost.exe report --module $1 (exit $status, expected a line matching '$2')"
    status=1
  fi
  record "kivhost_load_$1" "$status"
}
load_error_case kiv_dllmain_crash.dll \
  "^kivhost: cannot load 'kiv_dllmain_crash.dll': Windows error 998 \\([^)]+\\): the library crashed while it loaded \\(in DllMain or a static constructor\\)$"

allow_unisolated=yes host_case "check from a folder longer than MAX_PATH" '^[0-9]+ passed, 0 failed$' "$long" check
host_case "report from a folder longer than MAX_PATH" '^HasDisplay: +(true|false)$' "$long" report
# Unisolated there, the checks still give the verdicts of a crash and of a time-out, and a module
# beside kivhost.exe is found by its relative path.
export hostile_folder=$long hostile_where=a_folder_longer_than_MAX_PATH
hostile_case kiv_hostile_access_violation.dll \
  'FAIL  crashed (exception 0xC0000005) during: capacity 0 writes nothing and gives the full count'
hostile_case kiv_hostile_hangs.dll 'FAIL  timed out after 3 s during: capacity 0 writes nothing and gives the full count'
unset hostile_folder hostile_where

[ "$failed" -eq 0 ] || printf '[  FAILED  ] %s\n' "${failures[@]}"
echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
