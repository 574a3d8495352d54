#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and run VORoziver.
# Asks apt only when a package is missing. With the argument "windows" it also installs
# what the Windows build and its tests under Wine need.
set -euo pipefail
with_windows=0
[ "${1:-}" = "windows" ] && with_windows=1

packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libsystemd-dev dbus-daemon
  libxml2-dev libexpat1-dev libpugixml-dev libtinyxml2-dev
  xkb-data shared-mime-info iso-codes
  faketime
)
if ((with_windows)); then
  # The Windows program: mingw-w64 cross compilers (the posix-threads flavour, whose C++
  # library has std::thread), GoogleTest's source to build it with them, and Wine to run
  # the tests, 32-bit Wine from the i386 architecture.
  packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine wine64 wine32:i386)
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
