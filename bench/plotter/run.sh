#!/usr/bin/env bash
# run.sh BUILD_DIR [SEGMENTS]: 1,000,000 segments (by default) to HP-GL in a plain file with
# kartos, beside plotutils' graph -T hpgl on the same polylines; then module calls per second.
# Prints wall-clock seconds (median of five, the two taking turns) and peak memory of each
# whole process, and kartos's start-up alone (kartos -V). With PROFILE=1 and perf on the
# machine, also where the kartos run spends its time.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
segments=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_polylines.py" bench.gra bench.txt "$segments"
printf 'UNIT = 2\r\nDEVICE = bench.hpgl\r\n' > PLOT.CFG
# kartos and plotutils take turns, five runs each, so that a change in the machine's load falls
# on both; the medians and their ratio.
kartos_runs=() graph_runs=()
for _ in 1 2 3 4 5; do
  /usr/bin/time -f "%e %M" -o time.txt "$build/programs/kartos" -q bench.gra > /dev/null
  read -r seconds kartos_kb < time.txt
  kartos_runs+=("$seconds")
  /usr/bin/time -f "%e %M" -o time.txt graph -T hpgl -x 0 10000 -y 0 7000 bench.txt > graph.hpgl
  read -r seconds graph_kb < time.txt
  graph_runs+=("$seconds")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
k=$(median "${kartos_runs[@]}") g=$(median "${graph_runs[@]}")
echo "kartos, $segments segments to HP-GL: $k s (median of ${kartos_runs[*]}), $kartos_kb KB peak"
echo "plotutils graph -T hpgl, same polylines: $g s (median of ${graph_runs[*]}), $graph_kb KB peak"
awk -v k="$k" -v g="$g" 'BEGIN { printf "ratio kartos / plotutils: %.2f\n", k / g }'
ls -l bench.gra bench.txt bench.hpgl graph.hpgl | awk '{print $5, $9}'
start=$(date +%s%N)
for _ in $(seq 50); do "$build/programs/kartos" -V >/dev/null; done
echo "kartos start-up (kartos -V), mean of 50: $((($(date +%s%N) - start) / 50000)) us"
if [ "${PROFILE:-0}" = 1 ] && command -v perf >/dev/null; then
  perf record -q -o perf.data "$build/programs/kartos" -q bench.gra >/dev/null 2>&1
  echo "profile of the kartos run (self time, top 15):"
  perf report -i perf.data --no-children --stdio --sort dso,sym 2>/dev/null |
    grep -E '^ +[0-9]' | head -15
fi
if [ -x "$build/bench/plotter/bench_module_calls" ]; then
  "$build/bench/plotter/bench_module_calls" --benchmark_min_time=1
fi
