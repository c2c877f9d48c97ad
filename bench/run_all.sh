#!/usr/bin/env bash
# run_all.sh [BUILD_DIR]: every speed and memory figure of the benchmarks in one run, each
# beside its peer: the module CPU beside libx86emu (times and callgrind counts), the raster
# printer beside Ghostscript (with growth and big prints), HP-GL beside plotutils, NOVAFORM
# beside cp. Builds the bench preset first when no build directory is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  cmake -S "$root" --preset bench > /dev/null
  cmake --build "$root/build/bench" > /dev/null
  build=$root/build/bench
fi
section() { printf '\n== %s ==\n' "$1"; }
date -u '+%Y-%m-%d %H:%M UTC'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
section "module CPU (emulated instructions a second, ns a call; i8086 beside libx86emu)"
"$build/bench/cpu/bench_cpu" --benchmark_min_time=0.5 2> /dev/null | grep '^BM_'
if command -v valgrind > /dev/null; then
  section "host instructions a call under callgrind (i8086, then libx86emu)"
  bash "$root/bench/cpu/count_calls.sh" "$build"
  bash "$root/bench/cpu/count_calls.sh" "$build" x86emu
fi
section "raster printer beside gs -sDEVICE=epson"
bash "$root/bench/raster/run_raster_bench.sh" "$build" 1000000
section "HP-GL beside plotutils graph -T hpgl"
bash "$root/bench/plotter/run.sh" "$build" 2>&1 | grep -v '^KARTOS\|^Plotting\|Written to'
section "NOVAFORM beside cp"
"$build/bench/upgrade/bench_upgrade" 100
