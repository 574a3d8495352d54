#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for VORoziver. Asks apt only when a package is
# missing.
#   install-deps.sh            what building and running the programs needs (the demo, an
#                              install): the compilers, CMake, Ninja and libsystemd
#   install-deps.sh test       also what the tests, the benchmarks and the Debian packages'
#                              build and check need
#   install-deps.sh windows    also what the Windows build and its tests under Wine need
#   install-deps.sh --print [test] [windows]
#                              prints the packages of that set, one a line, and installs none
set -euo pipefail
with_tests=0 with_windows=0 print_only=0
for word in "$@"; do
  case "$word" in
    test) with_tests=1 ;;
    windows) with_windows=1 ;;
    --print) print_only=1 ;;
    *) echo "usage: install-deps.sh [--print] [test] [windows]" >&2; exit 2 ;;
  esac
done

# The release programs link only libsystemd beyond the C++ runtime; the demo serves the web
# view with nginx (the package itself only suggests a web server).
packages=(build-essential cmake ninja-build pkg-config libsystemd-dev nginx-light)
if ((with_tests)); then
  # GoogleTest and the benchmark library; clang for the fuzz build; a private system bus
  # for the suspend tests; the XML libraries the benchmarks compare with, and the data
  # files the benchmark machine's libraries look for; SQLite, the reference of the storage
  # wear benchmark; faketime for the days-pass suite;
  # the browser, Node.js and npm for the web view's tests; the monitoring server (and its
  # checker promtool) and the host agent that the metrics file's tests run on ports of
  # their own. Their packages enable a service of their own where an init system runs; the
  # tests never use it.
  packages+=(
    clang libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon
    libexpat1-dev libpugixml-dev libtinyxml2-dev libsqlite3-dev
    xkb-data shared-mime-info iso-codes
    faketime
    chromium nodejs npm
    prometheus prometheus-node-exporter
  )
  # The Debian packages' build (scripts/build-deb.sh) and its check with lintian.
  packages+=(debhelper lintian dpkg-dev fakeroot)
fi
if ((with_windows)); then
  # The Windows program: mingw-w64 cross compilers (the posix-threads flavour, whose C++
  # library has std::thread), GoogleTest's source to build it with them, and Wine to run
  # the tests, 32-bit Wine from the i386 architecture.
  packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine wine64 wine32:i386)
  # NSIS's makensis, for the installer each cross build makes.
  packages+=(nsis)
fi
if ((print_only)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

need_update=0
if ((with_windows)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture for 32-bit Wine"
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  # Node.js from another source brings its own npm and is no Debian package.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  need_update=1
fi
if ((need_update)); then
  $sudo apt-get update -qq
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
