#!/usr/bin/env bash
# The raster printer benchmark: 1,000,000 segments in random order and drawn from the top of
# the page down, printed by kartos through EPSIBM.RAS at 120 x 72 dpi (EPSON.CFG, output to a
# file), beside Ghostscript's epson device at -r120x72 on the same drawing as PostScript.
# Whole-process wall time and peak memory (maximum resident set) of each, from /usr/bin/time.
#   run_raster_bench.sh <build dir> [segments]
set -euo pipefail
build=$(cd "$1" && pwd)
count=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sed 's/DEVICE = LPT1/DEVICE = out.prn/' "$here/../../data/EPSON.CFG" > EPSON.CFG
measure() {  # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt < /dev/null ||
    { echo "$label failed:"; cat err.txt; return 1; }
  read -r seconds kb < time.txt
  printf '%-44s %8s s %9s KB\n' "$label" "$seconds" "$kb"
}
printf '%-44s %10s %12s\n' "run ($count segments)" "wall time" "peak memory"
for order in random topdown; do
  "$build/bench/raster/make_raster_bench" "$order" "$count" "$order.GRF" "$order.ps"
  measure "kartos EPSIBM.RAS 120x72, $order" "$build/programs/kartos" "$order.GRF" EPSON
  cp out.prn "kartos-$order.prn"
  measure "gs -sDEVICE=epson -r120x72, $order" gs -q -dBATCH -dNOPAUSE -dSAFER \
    -sDEVICE=epson -r120x72 -sOutputFile=gs.prn "$order.ps"
  ls TEMP123.* > /dev/null 2>&1 && { echo "scratch files left behind"; exit 1; }
done
# The same without spills: a heap large enough for every segment, so the whole list is sorted
# at once (the top-down order is the slow case of the sort).
{ cat EPSON.CFG; printf 'MEMORY = 262144\r\n'; } > BIGHEAP.CFG
for order in random topdown; do
  measure "kartos, MEMORY = 262144 (no spill), $order" "$build/programs/kartos" "$order.GRF" BIGHEAP
done
echo
echo "The segment sort on its own:"
"$build/bench/raster/bench_raster_sort" "$count"
