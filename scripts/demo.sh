#!/usr/bin/env bash
# Installs what is missing, builds and installs the suite into build/stage, and draws the
# shipped examples with KARTOS into demo-out/: every screen device as a PNG, the pen plotter
# as HP-GL (with a picture of it by hp2xx) and the printers as printer data (ESC/P2 read back
# into a picture by netpbm). It draws headless (no window opens, nothing waits for a key),
# empties demo-out/ first and counts only what this run wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="$top/build/release"
stage="$top/build/stage"
# The "release" preset of CMakePresets.json: optimised, without tests and benchmarks.
cmake -S "$top" --preset release >/dev/null
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
cmake --install "$build" --prefix "$stage" >/dev/null

kartos="$stage/bin/kartos"
progdir=$(dirname "$(readlink -f "$kartos")")
out="$top/demo-out"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# No display: the screens write PNG files and no window opens.
unset DISPLAY WAYLAND_DISPLAY

failures=0
# draw GRAPH DEVICE TARGET: kartos -q -o TARGET; true when TARGET was written by this run.
draw() {
  local rc=0
  "$kartos" -q -o "$3" "$1" "$2" </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "demo: kartos $1 $2: exit code $rc" >&2
    failures=$((failures + 1))
    return 1
  fi
  [ -s "$3" ]
}

screens=0 plots=0 prints=0 documents=0
for name in CHART PORTRAIT; do
  cp "$top/examples/$name.GRF" .
  for dev in EGA VGA VGA256 CGA CGA4 HERC HERCCOL; do
    [ -f "$progdir/$dev.CFG" ] || continue
    draw "$name.GRF" "$dev" "$name-$dev.png" && screens=$((screens + 1))
  done
  for dev in HPGLFILE; do
    [ -f "$progdir/$dev.CFG" ] || continue
    target="$name-$dev.hpgl"
    draw "$name.GRF" "$dev" "$target" || continue
    plots=$((plots + 1))
    if command -v hp2xx >/dev/null; then
      hp2xx -q -m png -f "$target.png" "$target" >/dev/null 2>&1 || true
    fi
  done
  for dev in EPSON EPSONT ESCP2 ESCP2T; do
    [ -f "$progdir/$dev.CFG" ] || continue
    target="$name-$dev.prn"
    draw "$name.GRF" "$dev" "$target" || continue
    prints=$((prints + 1))
    case $dev in ESCP2*)
      if command -v escp2topbm >/dev/null; then
        escp2topbm <"$target" 2>/dev/null | pnmtopng >"$target.png" 2>/dev/null || rm -f "$target.png"
      fi ;;
    esac
  done
  for doc in PDFFILE:pdf SVGFILE:svg PSFILE:ps PNGFILE:png; do
    dev=${doc%%:*}
    [ -f "$progdir/$dev.CFG" ] || continue
    draw "$name.GRF" "$dev" "$name-$dev.${doc##*:}" && documents=$((documents + 1))
  done
done
echo "demo: this run wrote $screens screen pictures (*.png), $plots HP-GL plots (*.hpgl, with" \
  "a .png by hp2xx), $prints printer files (*.prn) and $documents documents (PDF, SVG," \
  "PostScript, PNG) into $out"
[ "$failures" -eq 0 ]
