#!/usr/bin/env bash
# Builds the programs without sanitizers into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
