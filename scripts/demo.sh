#!/usr/bin/env bash
# Installs what is missing, builds and installs the suite into build/stage, and runs KARTOS
# on the shipped examples: on a screen (a window when a display is reachable, else a PNG),
# on the pen plotter (HP-GL into a file) and on the printer (printer data into a file).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="$top/build/release"
stage="$top/build/stage"
# The "release" preset of CMakePresets.json: optimised, without tests and benchmarks.
cmake -S "$top" --preset release >/dev/null
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
cmake --install "$build" --prefix "$stage" >/dev/null
out="$top/demo-out"
mkdir -p "$out"
if [ -x "$top/examples/demo-run.sh" ]; then
  bash "$top/examples/demo-run.sh" "$stage/bin" "$out"
fi
