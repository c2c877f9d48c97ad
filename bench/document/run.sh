#!/usr/bin/env bash
# run.sh BUILD_DIR [SEGMENTS]: 1,000,000 segments (by default) to PDF, PostScript, SVG and PNG
# with kartos's document back-end, beside plotutils' graph -T ps on the same polylines (the
# polylines generator of bench/plotter). Prints wall-clock seconds and peak memory of each
# whole process, then the same at a tenth of the segments, to show that memory stays flat.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
segments=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
measure() {  # measure LABEL COMMAND...: wall seconds and peak RSS of one process
  local label=$1; shift
  /usr/bin/time -f "$label: %e s wall, %U s user, %S s system, %M KB peak" "$@"
}
for n in "$segments" $((segments / 10)); do
  python3 "$here/../plotter/make_polylines.py" bench.gra bench.txt "$n"
  for format in PDF PS SVG PNG; do
    ext=$(echo "$format" | tr A-Z a-z)
    printf 'UNIT = 5\r\nFORMAT = %s\r\nDEVICE = bench.%s\r\n' "$format" "$ext" > PLOT.CFG
    measure "kartos, $n segments to $format" "$build/programs/kartos" -q bench.gra >/dev/null
  done
  measure "plotutils graph -T ps, same polylines" \
    graph -T ps -x 0 10000 -y 0 7000 bench.txt > graph.ps
  ls -l bench.pdf bench.ps bench.svg bench.png graph.ps | awk '{print $5, $9}'
done
