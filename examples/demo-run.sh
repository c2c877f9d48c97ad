#!/usr/bin/env bash
# demo-run.sh BINDIR OUTDIR: draws the example graphs with the installed kartos on every
# shipped screen device (a window when a display is reachable, else a PNG beside the graph),
# on the pen plotter (HP-GL into a file) and on the printers (printer data into files).
# Devices whose parameter files are not installed are skipped.
set -euo pipefail
bindir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
kartos="$bindir/kartos"
progdir=$(dirname "$(readlink -f "$kartos")")
cd "$out"

# Headless: the key waits end at once and the screen writes its PNG.
input=/dev/stdin
if [ -z "${DISPLAY:-}" ] || [ ! -t 0 ]; then input=/dev/null; fi

run() {  # run GRAPH DEVICE: kartos GRAPH DEVICE, reporting a failure without stopping
  local rc=0
  "$kartos" "$1" "$2" <"$input" >/dev/null || rc=$?
  [ "$rc" -eq 0 ] || echo "kartos $1 $2: exit code $rc" >&2
  return 0
}

screens=0 plots=0 prints=0
for name in CHART PORTRAIT; do
  for dev in EGA VGA VGA256 CGA CGA4 HERC HERCCOL; do
    [ -f "$progdir/$dev.CFG" ] || continue
    cp "$here/$name.GRF" "$name-$dev.GRF"
    run "$name-$dev.GRF" "$dev"
    [ -f "$name-$dev.GRF.png" ] && screens=$((screens + 1))
  done
  # Plotter and printers write to the file that a local copy of their parameter file names
  # (the current directory is searched before the program directory).
  for dev in PLOTTER EPSON EPSONT ESCP2 ESCP2T; do
    [ -f "$progdir/$dev.CFG" ] || continue
    case $dev in PLOTTER) ext=hpgl ;; *) ext=prn ;; esac
    target="$name-$dev.$ext"
    sed -e "s|^DEVICE[[:space:]]*=.*|DEVICE = $target|I" "$progdir/$dev.CFG" >"$dev.CFG"
    grep -qi '^DEVICE' "$dev.CFG" || printf 'DEVICE = %s\r\n' "$target" >>"$dev.CFG"
    cp "$here/$name.GRF" "$name-$dev.GRF"
    run "$name-$dev.GRF" "$dev"
    rm -f "$dev.CFG"
    [ -s "$target" ] || continue
    if [ "$ext" = hpgl ]; then
      plots=$((plots + 1))
      # A picture of the plot, drawn by hp2xx, to look at.
      command -v hp2xx >/dev/null && hp2xx -q -m png -f "$target.png" "$target" >/dev/null 2>&1 || true
    else
      prints=$((prints + 1))
      # ESC/P2 output read back by netpbm, to look at.
      case $dev in ESCP2*) command -v escp2topbm >/dev/null &&
        escp2topbm <"$target" 2>/dev/null | pnmtopng >"$target.png" 2>/dev/null || true ;; esac
    fi
  done
done
echo "demo: $screens screen pictures, $plots HP-GL plots and $prints printer files in $out"
exit 0
