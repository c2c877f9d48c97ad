#!/usr/bin/env bash
# The screen benchmark: a graph file of SEGMENTS short segments (default 1,000,000) drawn by
# KARTOS on the EGA and CGA screens with a snapshot (no display, so no window), beside GNU
# plotutils' `graph -T png` drawing the same polylines at a similar size. Prints the
# whole-process time (best of RUNS), the peak memory, and drawing commands per second.
# Usage: bench/screen/run_screen_bench.sh [BUILD_DIR] [SEGMENTS] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench}
segments=${2:-1000000}
runs=${3:-5}
if [ ! -x "$build/programs/kartos" ] || [ ! -x "$build/bench/screen/make_bench_graph" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
  cmake --build "$build" --target kartos make_bench_graph -- --quiet
fi
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One device file per screen, the shipped one with a SNAPSHOT line added.
for dev in EGA CGA; do
  { cat "$build/programs/$dev.CFG"; printf 'SNAPSHOT = %s.png\r\n' "$dev"; } > "B$dev.CFG"
done
"$build/bench/screen/make_bench_graph" "$segments" BEGA bench.grf bench.dbl
commands=$((segments + segments / 1000 * 2))  # draws, plus a pen and a move per polyline

# best_of CMD...: the lowest elapsed seconds and the peak resident KB over $runs runs.
best_of() {
  local best="" rss=0 t m
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o time.txt "$@" </dev/null >/dev/null 2>&1
    read -r t m < time.txt
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
    [ "$m" -gt "$rss" ] && rss=$m
  done
  echo "$best $rss"
}

printf '%-40s %10s %10s %14s\n' "run ($segments segments)" "seconds" "peak KB" "commands/s"
for dev in EGA CGA; do
  read -r t m < <(best_of env -u DISPLAY -u WAYLAND_DISPLAY "$build/programs/kartos" bench.grf "B$dev")
  [ -s "$dev.png" ] || { echo "no snapshot from $dev" >&2; exit 1; }
  printf '%-40s %10s %10s %14.0f\n' "kartos $dev with snapshot" "$t" "$m" "$(awk -v c=$commands -v t="$t" 'BEGIN{print (t>0)?c/t:0}')"
done
read -r t m < <(best_of graph -T png -I d --bitmap-size 640x350 -x 0 10000 -y 0 7000 \
  -w 1 -h 1 -r 0 -u 0 -g 0 bench.dbl)
printf '%-40s %10s %10s %14.0f\n' "graph -T png (640x350, binary input)" "$t" "$m" "$(awk -v c=$commands -v t="$t" 'BEGIN{print (t>0)?c/t:0}')"
read -r t m < <(best_of graph -T png -I d --bitmap-size 640x400 -x 0 10000 -y 0 7000 \
  -w 1 -h 1 -r 0 -u 0 -g 0 bench.dbl)
printf '%-40s %10s %10s %14.0f\n' "graph -T png (640x400, binary input)" "$t" "$m" "$(awk -v c=$commands -v t="$t" 'BEGIN{print (t>0)?c/t:0}')"
