#!/usr/bin/env bash
# run.sh BUILD_DIR [SEGMENTS]: 1,000,000 segments (by default) to HP-GL in a plain file with
# kartos, beside plotutils' graph -T hpgl on the same polylines; then module calls per second.
# Prints wall-clock seconds (median of nine, the two taking turns) and peak memory of each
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
# kartos and plotutils take turns, nine runs each, so that a change in the machine's load falls
# on both; the medians and their ratio. Wall-clock time to the millisecond (bash's
# EPOCHREALTIME around each run), peak memory from /usr/bin/time.
runs=${RUNS:-9}
kartos_runs=() graph_runs=()
seconds_of() {  # OUT COMMAND...: runs it with its output into OUT, prints its wall-clock
  # seconds; its peak KB into peak.txt
  local out=$1 start=$EPOCHREALTIME
  shift
  /usr/bin/time -f "%M" -o peak.txt "$@" > "$out"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
for _ in $(seq "$runs"); do
  kartos_runs+=("$(seconds_of /dev/null "$build/programs/kartos" -q bench.gra)")
  kartos_kb=$(cat peak.txt)
  graph_runs+=("$(seconds_of graph.hpgl graph -T hpgl -x 0 10000 -y 0 7000 bench.txt)")
  graph_kb=$(cat peak.txt)
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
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
