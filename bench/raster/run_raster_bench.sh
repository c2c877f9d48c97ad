#!/usr/bin/env bash
# The raster printer benchmark, whole-process wall time and peak memory (maximum resident set)
# of each run, from /usr/bin/time:
# 1. 1,000,000 segments in random order and drawn from the top of the page down, printed by
#    kartos through EPSIBM.RAS at 120 x 72 dpi (EPSON.CFG, output to a file), beside
#    Ghostscript's epson device at -r120x72 on the same drawing as PostScript, and the same run
#    in one process with every dot set by a host routine in place of the module's ras_pixel
#    (bench_raster_path: what the raster path costs without the module CPU);
# 2. growth: random segments from 1,000,000 to 5,000,000, time per n log n;
# 3. big prints: 10,000,000 random-walk segments, 400,000 full-height lines, and 300,000
#    segments with MEMORY = 512, each with the default heap otherwise;
# 4. the segment sort on its own.
#   run_raster_bench.sh <build dir> [segments] [skip-big]
set -euo pipefail
build=$(cd "$1" && pwd)
count=${2:-1000000}
skip_big=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sed 's/DEVICE = LPT1/DEVICE = out.prn/' "$here/../../data/EPSON.CFG" > EPSON.CFG
last_seconds=0
measure() {  # label, command...: one run
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt < /dev/null ||
    { echo "$label failed:"; cat err.txt; return 1; }
  read -r seconds kb < time.txt
  last_seconds=$seconds
  printf '%-48s %8s s %9s KB\n' "$label" "$seconds" "$kb"
}
measure3() {  # label, command...: the median of three runs
  local label=$1 runs=() kb=0 seconds k
  shift
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt < /dev/null ||
      { echo "$label failed:"; cat err.txt; return 1; }
    read -r seconds k < time.txt
    runs+=("$seconds")
    [ "$k" -gt "$kb" ] && kb=$k
  done
  last_seconds=$(printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p)
  printf '%-48s %8s s %9s KB  (median of %s)\n' "$label" "$last_seconds" "$kb" "${runs[*]}"
}
no_scratch_left() {
  if ls TEMP123.* > /dev/null 2>&1; then echo "scratch files left behind"; exit 1; fi
}
printf '%-48s %10s %12s\n' "run ($count segments)" "wall time" "peak memory"
for order in random topdown; do
  "$build/bench/raster/make_raster_bench" "$order" "$count" "$order.GRF" "$order.ps"
  measure3 "kartos EPSIBM.RAS 120x72, $order" "$build/programs/kartos" "$order.GRF" EPSON
  k=$last_seconds
  measure3 "gs -sDEVICE=epson -r120x72, $order" gs -q -dBATCH -dNOPAUSE -dSAFER \
    -sDEVICE=epson -r120x72 -sOutputFile=gs.prn "$order.ps"
  g=$last_seconds
  awk -v k="$k" -v g="$g" 'BEGIN { printf "%-48s %8.2f\n", "  ratio kartos / gs", k / g }'
  # The raster path without the module's dots: a host routine sets each dot (best of three).
  cp "$build/programs/EPSIBM.RAS" "$build/programs/draft.fnt" .
  best=""
  for _ in 1 2 3; do
    line=$("$build/bench/raster/bench_raster_path" "$order.GRF" EPSON host)
    s=$(echo "$line" | awk '{ print $2 }')
    if [ -z "$best" ] || awk -v a="$s" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$s $line"
    fi
  done
  echo "$best" | awk -v g="$g" '{ printf "%-48s %8s s  (until the first dot %s s, bands %s s; %.0f%% of gs)\n",
    "  kartos with host dots, no module", $3, $8, $12, 100 * $3 / g }'
  rm -f EPSIBM.RAS draft.fnt out.prn
  no_scratch_left
done
# Where kartos's time goes on the random drawing, when perf can count here.
if perf stat -e instructions true > /dev/null 2>&1; then
  perf record -o perf.data "$build/programs/kartos" random.GRF EPSON > /dev/null 2>&1 < /dev/null
  echo "  profile of the random run (module CPU: zv::i8086, zv::cpu, ras_pixel):"
  perf report -i perf.data --no-children --stdio --sort symbol 2> /dev/null |
    grep -E '^ +[0-9]' | sed 's/ *- *- *$//' | head -12 | sed 's/^/   /'
  perf report -i perf.data --no-children --stdio --sort symbol 2> /dev/null | grep -E '^ +[0-9]' |
    awk '{ p = $1; sub("%", "", p)
           if ($0 ~ /i8086|zv::cpu|ras_pixel/) cpu += p; else if ($0 ~ /raster/) mine += p
           else rest += p }
         END { printf "   module CPU %.1f%%, raster store and dump %.1f%%, the rest %.1f%%\n", cpu, mine, rest }'
  rm -f perf.data
fi
# The same without spills: a heap large enough for every segment.
{ cat EPSON.CFG; printf 'MEMORY = 262144\r\n'; } > BIGHEAP.CFG
for order in random topdown; do
  measure "kartos, MEMORY = 262144 (no spill), $order" "$build/programs/kartos" "$order.GRF" BIGHEAP
done
rm -f ./*.ps
echo
echo "Growth, random segments (seconds / (n log2 n) relative to the first):"
base=""
for n in 1000000 2000000 5000000; do
  "$build/bench/raster/make_raster_bench" random "$n" grow.GRF grow.ps
  rm -f grow.ps
  measure "kartos, $n random segments" "$build/programs/kartos" grow.GRF EPSON
  per=$(awk -v s="$last_seconds" -v n="$n" 'BEGIN { printf "%.4g", s / (n * log(n) / log(2)) }')
  [ -z "$base" ] && base=$per
  awk -v p="$per" -v b="$base" 'BEGIN { printf "%-48s %8.2f\n", "  time / (n log n), relative", p / b }'
  no_scratch_left
done
rm -f grow.GRF
if [ -z "$skip_big" ]; then
  echo
  echo "Big prints (default heap unless said):"
  "$build/bench/raster/make_raster_bench" walk 10000000 walk.GRF walk.ps
  rm -f walk.ps
  measure "kartos, 10,000,000 random-walk segments" "$build/programs/kartos" walk.GRF EPSON
  no_scratch_left
  rm -f walk.GRF
  "$build/bench/raster/make_raster_bench" vertical 400000 vertical.GRF vertical.ps
  measure "kartos, 400,000 full-height lines" "$build/programs/kartos" vertical.GRF EPSON
  measure "gs -sDEVICE=epson, 400,000 full-height lines" gs -q -dBATCH -dNOPAUSE -dSAFER \
    -sDEVICE=epson -r120x72 -sOutputFile=gs.prn vertical.ps
  no_scratch_left
  rm -f vertical.GRF vertical.ps
  { cat EPSON.CFG; printf 'MEMORY = 512\r\n'; } > SMALL.CFG
  "$build/bench/raster/make_raster_bench" random 300000 small.GRF small.ps
  measure "kartos, 300,000 segments, MEMORY = 512" "$build/programs/kartos" small.GRF SMALL
  no_scratch_left
fi
echo
echo "The segment sort on its own:"
"$build/bench/raster/bench_raster_sort" "$count"
