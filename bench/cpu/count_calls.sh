#!/usr/bin/env bash
# count_calls.sh BUILD_DIR [CPU]: host instructions per module call under callgrind, counted
# by call_count after its first calls: ras_pixel of EPSIBM.RAS, vec_plot of PENPLOT.VEC, the
# bench mix and an entry that returns at once. CPU: i8086 (default), interpreter, predecoded,
# translated or x86emu.
# The counts do not depend on the machine's load, unlike the times of bench_cpu.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
cpu=${2:-i8086}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for job in ras_pixel:20000 vec_plot:20000 mix:20 empty:50000; do
  what=${job%%:*} n=${job#*:}
  valgrind --tool=callgrind --toggle-collect='*measured_calls*' \
    --callgrind-out-file="$work/cg.out" "$build/bench/cpu/call_count" "$what" "$cpu" "$n" \
    > "$work/out.txt" 2> /dev/null
  ir=$(awk '/^summary:/ {print $2; exit}' "$work/cg.out")
  instructions=$(awk '{print $(NF-2)}' "$work/out.txt")
  awk -v w="$what" -v ir="$ir" -v n="$n" -v e="$instructions" 'BEGIN {
    printf "%-10s %9.0f host instructions a call, %6.1f an emulated instruction\n", w, ir / n, ir / e }'
done
