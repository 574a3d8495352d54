#!/usr/bin/env bash
# Cross-builds VORoziver for 32-bit (the shipping target) and 64-bit Windows with mingw-w64
# and runs the test suites under Wine, in a Wine prefix of their own under build/.
#   bash scripts/test-windows.sh [i686|x86_64 ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

architectures=("$@")
((${#architectures[@]})) || architectures=(i686 x86_64)
jobs=$(nproc)

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A prefix with no display: the program's window is never shown, and the null graphics
# driver needs no X server.
prepare_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  fi
  wineserver -w
  # One server for the whole run: a test program that connects while an idle server is
  # shutting down loses its connection.
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # The first program of a server starts the prefix's system services: a program of no
  # interest does it before the tests.
  wine cmd /c exit >/dev/null 2>&1 || true
}

# GoogleTest has no mingw package; it is built from the source package with the same compiler.
build_googletest() {
  local arch=$1
  local prefix="$PWD/build/googletest-$arch/install"
  [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return
  cmake -S /usr/src/googletest -B "build/googletest-$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "build/googletest-$arch" -j "$jobs" >/dev/null
  cmake --install "build/googletest-$arch" >/dev/null
}

# The controller simulator for the end-to-end suite runs on the build host, beside the
# Wine program: a native build of that one program, without the test suites.
build_host_simulator() {
  cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_WERROR=ON >/dev/null
  cmake --build build/host -j "$jobs" --target voroziver-simulator
}

# Tests left out under Wine, each for a reason of the test and not of the program:
# - NumberText.ExtremeDoubles: compares with the C library's printf, which writes a
#   negative NaN as "nan" here; the export writer writes "-nan" on both platforms.
# - SystemReplySplitAtAnyPoint: holds a timing (413 one-byte writes inside the 1 s request
#   time-out) that Wine's socket emulation does not keep.
# - link_receiver_corpus: thousands of connections, each waited on by two threads with short
#   time-outs, trip an assertion in Wine 8's server (a poll completed by an event and then
#   by its time-out), which ends every Wine process of the run.
excluded='^(link_receiver_corpus$|NumberText\.ExtremeDoublesAsPrintfWritesThem$|ClientAgainstSimulator\.SystemReplySplitAtAnyPointIsReadWhole$)'

prepare_prefix
build_host_simulator
host_simulator="$PWD/build/host/tools/simulator/voroziver-simulator"
for arch in "${architectures[@]}"; do
  build_googletest "$arch"
  build="build/win32-$arch"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$PWD/build/googletest-$arch/install" -DVZ_WERROR=ON \
    -DVZ_HOST_SIMULATOR="$host_simulator" >/dev/null
  cmake --build "$build" -j "$jobs"
  # Every test runs once: a failure fails the run.
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$excluded" --timeout 300
done
