#!/usr/bin/env bash
# Brings a Debian machine to the point where the module cross-builds for Windows with
# mingw-w64 and its Windows tests run under Wine. Idempotent: what is built once per machine
# (SDL3, fmt and GoogleTest for mingw-w64) is found again and not rebuilt.
#
#   scripts/setup-windows.sh                  packages + the mingw-w64 builds of the dependencies
#   scripts/setup-windows.sh --print-prefixes where those builds are, ';'-separated, for CMAKE_PREFIX_PATH
#
# SDL3 comes from the same Debian source package as the Linux build (scripts/setup.sh), fmt from
# Debian's own source package of this release, GoogleTest from the sources the Debian googletest
# package installs. Debian has no mingw-w64 packages of any of them.
set -euo pipefail

windows_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The helpers of the Linux set-up: say, as_root, install_packages, debian_mirror, deps_root.
# shellcheck source=scripts/setup.sh
source "$windows_here/setup.sh"

repo_root=$(dirname "$windows_here")
toolchain="$repo_root/cmake/mingw64.cmake"
mingw_root="$deps_root/mingw64"
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64
                  cmake xz-utils googletest)

# complete_prefix NAME-GLOB: the newest finished install $mingw_root/NAME-<version>.
complete_prefix() {
  local d
  for d in $(ls -d "$mingw_root"/$1 2>/dev/null | sort -V -r); do
    if [ -f "$d/.complete" ]; then echo "$d"; return 0; fi
  done
  return 1
}

# fetch_source SUITE PACKAGE WORKDIR: downloads Debian's source package PACKAGE of SUITE
# through the machine's own mirror, with a private apt configuration (the system's sources
# never see another release), unpacks its upstream tarball in WORKDIR and prints the folder
# that holds its CMakeLists.txt.
fetch_source() {
  local suite=$1 package=$2 work=$3
  local mirror
  mirror=$(debian_mirror) || { say "no Debian mirror found in apt's configuration"; exit 1; }
  local aptdir="$deps_root/apt-src-$suite"
  as_root mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$mirror" "$suite" |
    as_root tee "$aptdir/sources.list" >/dev/null
  local aptopts=(-o "Dir::Etc::SourceList=$aptdir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir/cache")
  say "fetching the $package source package ($suite)"
  as_root apt-get "${aptopts[@]}" update -qq
  (cd "$work" && as_root apt-get "${aptopts[@]}" source --download-only -qq "$package")
  local orig
  orig=$(ls "$work/${package}"_*.orig.tar.* | head -n 1)
  as_root tar -xf "$orig" -C "$work"
  dirname "$(ls "$work"/*/CMakeLists.txt | head -n 1)"
}

# cmake_install SRC PREFIX WORK [cmake options...]: configure, build and install with the
# project's mingw-w64 toolchain; the prefix is marked complete only at the end.
cmake_install() {
  local src=$1 prefix=$2 work=$3
  shift 3
  as_root cmake -S "$src" -B "$work/build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@" \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log"; exit 1; }
  as_root cmake --build "$work/build" -j "${KIV_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; exit 1; }
  as_root cmake --install "$work/build" >/dev/null
  as_root touch "$prefix/.complete"
}

new_work() {
  as_root mkdir -p "$mingw_root"
  as_root mktemp -d "$mingw_root/src.XXXXXX"
}

ensure_mingw_sdl3() {
  complete_prefix "sdl3-$sdl_series.*" >/dev/null && return 0
  local work src version
  work=$(new_work)
  src=$(fetch_source trixie libsdl3 "$work")
  version=$(basename "$(ls "$work"/libsdl3_*.orig.tar.*)" | sed -E 's/^libsdl3_([0-9.]+).*$/\1/')
  case "$version" in "$sdl_series".*) ;; *) say "libsdl3 $version is not a $sdl_series release"; exit 1 ;; esac
  say "building SDL3 $version for mingw-w64 into $mingw_root/sdl3-$version"
  # The Debian source leaves out the generated Direct3D shader headers.
  cmake_install "$src" "$mingw_root/sdl3-$version" "$work" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_STATIC=OFF -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF -DSDL_GPU=OFF
  as_root rm -rf "$work"
}

ensure_mingw_fmt() {
  complete_prefix "fmt-*" >/dev/null && return 0
  local work src version
  work=$(new_work)
  src=$(fetch_source "$(. /etc/os-release && echo "$VERSION_CODENAME")" fmtlib "$work")
  version=$(basename "$(ls "$work"/fmtlib_*.orig.tar.*)" | sed -E 's/^fmtlib_([0-9.]+).*$/\1/')
  say "building fmt $version for mingw-w64"
  cmake_install "$src" "$mingw_root/fmt-$version" "$work" -DFMT_DOC=OFF -DFMT_TEST=OFF -DBUILD_SHARED_LIBS=ON
  as_root rm -rf "$work"
}

ensure_mingw_googletest() {
  complete_prefix "googletest-*" >/dev/null && return 0
  local version work
  version=$(dpkg-query -W -f='${Version}' googletest | sed -E 's/^([0-9.]+).*$/\1/')
  work=$(new_work)
  say "building GoogleTest $version for mingw-w64"
  cmake_install /usr/src/googletest "$mingw_root/googletest-$version" "$work" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  as_root rm -rf "$work"
}

print_prefixes() {
  local out="" p name
  for name in "sdl3-$sdl_series.*" "fmt-*" "googletest-*"; do
    p=$(complete_prefix "$name") || { say "no mingw-w64 build of ${name%%-*} yet: run scripts/setup-windows.sh"; exit 1; }
    out=${out:+$out;}$p
  done
  echo "$out"
}

case "${1:-}" in
  --print-prefixes) print_prefixes; exit 0 ;;
  "") ;;
  *) say "unknown option $1"; exit 2 ;;
esac

install_packages "${windows_packages[@]}"
ensure_mingw_sdl3
ensure_mingw_fmt
ensure_mingw_googletest
