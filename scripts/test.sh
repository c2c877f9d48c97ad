#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (and the libFuzzer targets), and runs every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="$top/build/test"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_SANITIZE=ON -DZV_FUZZ=ON -DZV_BENCH=OFF >/dev/null
cmake --build "$build" -- --quiet
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
