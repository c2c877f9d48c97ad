#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (and the libFuzzer targets), and runs every test through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="$top/build/test"
# The "test" preset of CMakePresets.json: clang, the sanitizers and the fuzz targets.
cmake -S "$top" --preset test >/dev/null
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
cd "$build"
# The whole CTest log stays in build/test/ctest.log; the console gets the summary and, when
# something fails, the output of what failed.
rc=0
ctest --output-on-failure -j "$(nproc)" "$@" >ctest.log 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  grep -v -E '^ *Start +[0-9]+:|Passed +[0-9.]+ sec$' ctest.log | head -400
else
  grep -E '^[0-9]+% tests passed' ctest.log
fi
exit "$rc"
