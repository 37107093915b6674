#!/usr/bin/env bash
# Brings a Debian machine to the point where the project builds and its tests run.
# Idempotent: a second run finds everything in place and does no work.
#
#   scripts/setup.sh            packages + SDL3 for this machine
#   scripts/setup.sh --print-sdl3-prefix
#                               print where SDL3 is installed (empty: a system package)
#   scripts/setup.sh --tsan-sdl3
#                               also build SDL3 with ThreadSanitizer (once per machine)
#   scripts/setup.sh --print-sdl3-tsan-prefix
#                               print where that build is
#   scripts/setup.sh --print-current-sdl3-prefix
#                               print where the current SDL series (3.4) is installed
#                               (empty: not built on this machine; the suite skips that pass)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps_root=${KIV_DEPS_DIR:-/opt/kivui-sdl3}
sdl_series=3.2

say() { printf '[setup] %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    say "apt-get update"
    as_root apt-get update -qq
    apt_updated=1
  fi
}

wanted_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$'
}

is_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

install_packages() {
  local missing=()
  local p
  for p in "$@"; do is_installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  apt_update_once
  say "installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The SDL3 this machine already has, from a distribution package (pkg-config knows it).
system_sdl3() {
  pkg-config --atleast-version="$sdl_series" sdl3 2>/dev/null
}

# Our own build of SDL3: the newest complete plain install below $deps_root. Only folders named
# by a bare version count: instrumented or other builds beside it (a suffix after the version)
# are for their own passes and must never be picked up by the ordinary builds.
built_sdl3_prefix() {
  local d
  for d in $(ls -d "$deps_root"/sdl3-"$sdl_series".* 2>/dev/null | sort -V -r); do
    [[ "$(basename "$d")" =~ ^sdl3-[0-9]+\.[0-9]+\.[0-9]+$ ]] || continue
    if [ -f "$d/.complete" ]; then echo "$d"; return 0; fi
  done
  return 1
}

# The URI of the machine's own Debian mirror, read from apt's configuration: the entry whose
# suite is this release's codename. Nothing here names a host.
debian_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v cn="$codename" '
      BEGIN { RS=""; FS="\n" }
      {
        types=""; uris=""; suites="";
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[[:space:]]*#/) continue
          if (line ~ /^Types:/)  { sub(/^Types:[[:space:]]*/, "", line);  types = line }
          if (line ~ /^URIs:/)   { sub(/^URIs:[[:space:]]*/, "", line);   uris = line }
          if (line ~ /^Suites:/) { sub(/^Suites:[[:space:]]*/, "", line); suites = line }
        }
        if (types !~ /(^| )deb( |$)/) next
        n = split(suites, s, /[[:space:]]+/)
        for (j = 1; j <= n; j++) if (s[j] == cn) { split(uris, u, /[[:space:]]+/); print u[1]; exit }
      }' "$f"
  done | head -n 1 | grep . && return 0
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v cn="$codename" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == cn) { print $i; exit }
      }' "$f"
  done | head -n 1 | grep .
}

# SDL3 from Debian's source package of the next release, fetched through the machine's own
# mirror with a private apt configuration: the system's sources never see that release.
build_sdl3_from_source() {  # build_sdl3_from_source [SUFFIX WHAT CMAKE-OPTION...]
  local suffix=${1:-} what=${2:-}
  [ $# -ge 2 ] && shift 2
  local mirror
  mirror=$(debian_mirror) || { say "no Debian mirror found in apt's configuration"; exit 1; }
  local aptdir="$deps_root/apt"
  as_root mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$deps_root"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$mirror" |
    as_root tee "$aptdir/sources.list" >/dev/null
  local aptopts=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache")
  say "fetching the libsdl3 source package${what:+ ($what build)}"
  as_root apt-get "${aptopts[@]}" update -qq
  local work
  work=$(as_root mktemp -d "$deps_root/src$suffix.XXXXXX")
  (cd "$work" && as_root apt-get "${aptopts[@]}" source --download-only -qq libsdl3)
  local orig version
  orig=$(ls "$work"/libsdl3_*.orig.tar.* | head -n 1)
  version=$(basename "$orig" | sed -E 's/^libsdl3_([0-9.]+).*$/\1/')
  case "$version" in "$sdl_series".*) ;; *) say "libsdl3 $version is not a $sdl_series release"; exit 1 ;; esac
  as_root tar -xf "$orig" -C "$work"
  local src
  src=$(dirname "$(ls "$work"/*/CMakeLists.txt | head -n 1)")
  local prefix="$deps_root/sdl3-$version$suffix"
  say "building SDL3 $version${what:+ with $what} into $prefix"
  as_root cmake -S "$src" -B "$work/build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log"; exit 1; }
  as_root cmake --build "$work/build" -j "${KIV_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; exit 1; }
  as_root cmake --install "$work/build" >/dev/null
  as_root touch "$prefix/.complete"
  as_root rm -rf "$work"
}

ensure_sdl3() {
  system_sdl3 && return 0
  built_sdl3_prefix >/dev/null && return 0
  apt_update_once
  # A distribution that packages SDL3 (Debian 13 and later): take the package.
  local candidate
  candidate=$(apt-cache policy libsdl3-dev 2>/dev/null | awk '/Candidate:/ { print $2 }')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
     dpkg --compare-versions "$candidate" ge "$sdl_series"; then
    install_packages libsdl3-dev
    return 0
  fi
  build_sdl3_from_source
}

# The current SDL series, built once per machine beside the 3.2 floor from the tarball kept in
# ../shared/deps for the project's set-up and CI. A machine without that folder has no 3.4 pass.
current_sdl_version=3.4.14
current_sdl_tarball="SDL3-$current_sdl_version.tar.xz"
# The folder names the build's options as well as the version: a build with other options (an
# older one without XTest) is left where it is for whoever still uses it, and this one is built
# once beside it.
current_sdl_build_options=xtest
current_sdl_prefix="$deps_root/sdl3-$current_sdl_version-$current_sdl_build_options"
shared_deps="$here/../../shared/deps"

current_sdl3_built() { [ -f "$current_sdl_prefix/.complete" ]; }

ensure_current_sdl3() {
  current_sdl3_built && return 0
  local tarball="$shared_deps/$current_sdl_tarball"
  if [ ! -f "$tarball" ]; then
    say "no $current_sdl_tarball in $(cd "$here/../.." && pwd)/shared/deps: the suite's SDL $current_sdl_version pass is skipped"
    return 0
  fi
  as_root mkdir -p "$deps_root"
  # Several checkouts of one machine may set up at once: one builds, the others wait for it.
  exec 9>"$deps_root/.sdl3-$current_sdl_version-$current_sdl_build_options.lock"
  flock 9
  if current_sdl3_built; then exec 9>&-; return 0; fi
  local sum
  sum=$(awk -v f="$current_sdl_tarball" '$2 == f || $2 == "*" f { print $1 }' "$shared_deps/SHA256SUMS" 2>/dev/null)
  if [ -z "$sum" ] || ! echo "$sum  $tarball" | sha256sum --check --status; then
    say "$current_sdl_tarball does not match its checksum in SHA256SUMS: not building it"
    exit 1
  fi
  local work
  work=$(as_root mktemp -d "$deps_root/src.XXXXXX")
  as_root tar -xf "$tarball" -C "$work"
  say "building SDL3 $current_sdl_version into $current_sdl_prefix"
  # SDL's own defaults, as distributions build it: XTest (libxtst-dev) included, so its pointer
  # warps go the way users' SDL sends them.
  as_root cmake -S "$work/SDL3-$current_sdl_version" -B "$work/build" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF \
    -DSDL_X11_XTEST=ON -DCMAKE_INSTALL_PREFIX="$current_sdl_prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
  grep -rqs '^#define SDL_VIDEO_DRIVER_X11_XTEST 1' "$work"/build/include-config-*/build_config/ ||
    { say "SDL $current_sdl_version was configured without XTest (is libxtst-dev installed?)"; exit 1; }
  as_root cmake --build "$work/build" -j "${KIV_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; exit 1; }
  as_root cmake --install "$work/build" >/dev/null
  as_root touch "$current_sdl_prefix/.complete"
  as_root rm -rf "$work"
  exec 9>&-
}

print_prefix() {
  if system_sdl3; then echo ""; else built_sdl3_prefix || true; fi
}

# SDL3 built with -fsanitize=thread, for the ThreadSanitizer pass of the threaded tests: without
# it the detector sees only the project's own code, and a race the module's calling pattern
# causes inside SDL would go unreported. The same source as the plain build, into
# $deps_root/sdl3-<version>-tsan.
sdl3_tsan_prefix() {
  local d
  for d in $(ls -d "$deps_root"/sdl3-"$sdl_series".*-tsan 2>/dev/null | sort -V -r); do
    if [ -f "$d/.complete" ]; then echo "$d"; return 0; fi
  done
  return 1
}

ensure_sdl3_tsan() {
  sdl3_tsan_prefix >/dev/null && return 0
  build_sdl3_from_source -tsan ThreadSanitizer \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
}

# Sourced by scripts/setup-windows.sh for its helpers: stop here.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

case "${1:-}" in
  --print-sdl3-prefix) print_prefix; exit 0 ;;
  --print-sdl3-tsan-prefix) sdl3_tsan_prefix || true; exit 0 ;;
  --tsan-sdl3) ensure_sdl3; ensure_sdl3_tsan; exit 0 ;;
  --print-current-sdl3-prefix) current_sdl3_built && echo "$current_sdl_prefix"; exit 0 ;;
  "") ;;
  *) say "unknown option $1"; exit 2 ;;
esac

mapfile -t pkgs < <(wanted_packages)
install_packages "${pkgs[@]}"
ensure_sdl3
ensure_sdl3_tsan
ensure_current_sdl3
