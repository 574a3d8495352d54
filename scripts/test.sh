#!/usr/bin/env bash
# Builds VORoziver and runs every test: all suites under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones also under ThreadSanitizer, and then the
# Windows programs (32 and 64 bits) and their suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DVZ_BUILD_BENCH=ON -DVZ_WERROR=ON)

cmake -S . -B build/asan "${common[@]}" -DVZ_SANITIZE="address;undefined" >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan "${common[@]}" -DVZ_SANITIZE="thread" -DVZ_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded --no-tests=ignore

bash scripts/test-windows.sh
