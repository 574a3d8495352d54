#!/usr/bin/env bash
# Builds VORoziver and runs every test: all suites under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Debian packages' build, lintian check, install, run and
# purge, the threaded suites also under ThreadSanitizer, and then the Windows programs (32
# and 64 bits) and their suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DVZ_BUILD_BENCH=ON -DVZ_WERROR=ON)

cmake -S . -B build/asan "${common[@]}" -DVZ_SANITIZE="address;undefined" >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The Debian packages, built and checked by lintian (scripts/build-deb.sh), then installed,
# run as the service's account and purged on this machine, which needs root: on its own,
# never beside a ctest run.
bash scripts/build-deb.sh
if [ "$(id -u)" -eq 0 ]; then
  bash tests/package/deb-check.sh build/deb
elif sudo -n true 2>/dev/null; then
  sudo bash tests/package/deb-check.sh build/deb
else
  echo "deb check skipped: installing a package needs root or sudo without a password"
fi

cmake -S . -B build/tsan "${common[@]}" -DVZ_SANITIZE="thread" -DVZ_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded --no-tests=ignore

bash scripts/test-windows.sh
