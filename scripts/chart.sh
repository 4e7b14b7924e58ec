#!/usr/bin/env bash
# Draws a run, a bed and the timeline played on it, as an SVG chart made with gnuplot: one time
# axis in seconds, and stacked panels of the system battery's capacity (%), voltage (V) and
# current (mA), the battery zone's temperature (°C) and each charger's online; each uevent, add
# and remove step is a labelled tick on the time axis.
#   scripts/chart.sh --bed FILE --timeline FILE [-o FILE.svg]    (standard output without -o)
# The bed and the timeline are read by bmsbed, which checks them (a bad line is refused, exit 1,
# with bmsbed's own FILE:LINE line) and gives the series to draw (bmsbed --series). A series
# with no data is left out and named on standard error; with nothing to draw at all it exits 1
# with one line saying why. Exit status 2 on bad usage.
# BMSBED=PATH uses that bmsbed instead of building one (preset bmsctl).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/chart.sh --bed FILE --timeline FILE [-o FILE.svg]" >&2
  exit 2
}

bed='' timeline='' output=''
while [ $# -gt 0 ]; do
  case $1 in
    --bed | --timeline | -o)
      [ $# -ge 2 ] || { echo "chart.sh: $1 needs a FILE" >&2; usage; }
      case $1 in
        --bed) bed=$2 ;;
        --timeline) timeline=$2 ;;
        -o) output=$2 ;;
      esac
      shift 2
      ;;
    -h | --help) usage ;;
    *) echo "chart.sh: unexpected argument '$1'" >&2; usage ;;
  esac
done
[ -n "$bed" ] || { echo "chart.sh: --bed is needed" >&2; usage; }
[ -n "$timeline" ] || { echo "chart.sh: --timeline is needed" >&2; usage; }
for file in "$bed" "$timeline"; do
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then
    echo "chart.sh: cannot read $file" >&2
    exit 1
  fi
done

"$root/scripts/deps.sh" chart >&2
if [ -z "${BMSBED:-}" ]; then
  mkdir -p "$root/build"
  log=$root/build/bmsbed.log
  if ! (cd "$root" && cmake --preset bmsctl &&
    cmake --build --preset bmsctl --target bmsbed -j "$(nproc 2>/dev/null || echo 2)") \
    >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  BMSBED=$root/build/bmsctl/tools/bmsbed/bmsbed
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What is drawn, from bmsbed, which checks both files as a run does before its bed (a bad line
# refused with FILE:LINE: the run it would play is the one drawn) and chooses the series.
if ! "$BMSBED" --series --bed "$bed" --timeline "$timeline" >"$work/table" 2>"$work/bmsbed.err"
then
  cat "$work/bmsbed.err" >&2
  exit 1
fi
# The table's rows (docs/bmsbed.md) into what gnuplot is given: a data file per series (N.dat:
# "seconds value" lines, a blank line where the device is gone), "series" (N, minimum, maximum,
# title, y label, in panel order), "ticks" (seconds and label per event), "end" and "notes".
: >"$work/series"
: >"$work/ticks"
: >"$work/notes"
awk -F '\t' -v out="$work" '
  function rest(n,    text) { text = $0; while (n-- > 0) sub(/^[^\t]*\t/, "", text); return text }
  $1 == "series" { print rest(1) > (out "/series") }
  $1 == "point" { print $3 " " $4 > (out "/" $2 ".dat") }
  $1 == "break" { print "" > (out "/" $2 ".dat") }
  $1 == "event" { print rest(1) > (out "/ticks") }
  $1 == "end" { print $2 > (out "/end") }
  $1 == "note" { print "chart.sh: " rest(1) > (out "/notes") }' "$work/table"
if [ ! -s "$work/series" ]; then
  echo "chart.sh: nothing to draw: $bed has no system battery, battery zone or charger with" \
    "values" >&2
  exit 1
fi
cat "$work/notes" >&2

# A text in gnuplot's single quotes, where a quote is doubled.
quoted() { printf "'%s'" "${1//\'/\'\'}"; }

# The x2 tics at the events, with their labels (LABELLED 1) or without, then OPTIONS.
event_tics() {
  awk -F '\t' -v labelled="$1" -v options="$2" '
    function quoted(text) { gsub(/\047/, "\047\047", text); return "\047" text "\047" }
    { tics = tics (NR > 1 ? ", " : "") quoted(labelled ? $2 : "") " " $1 }
    END { print NR == 0 ? "unset x2tics" : "set x2tics (" tics ") " options }' "$work/ticks"
}

panels=$(wc -l <"$work/series")
end=$(cat "$work/end")
# The events' labels stand above the top panel, turned by 60 degrees.
longest=$(awk -F '\t' '{ if (length($2) > n) n = length($2) } END { print n + 0 }' \
  "$work/ticks")
top=$((24 + longest * 6))
# and stand out to the right of the last one.
right=$((20 + longest * 4))
panel=150 bottom=50 width=1000
height=$((top + panels * panel + bottom))
{
  echo "set terminal svg size $width,$height noenhanced font 'sans,11' background 'white'"
  echo "set encoding utf8"
  echo "set output $(quoted "$work/chart.svg")"
  awk -v panels="$panels" -v top="$top" -v bottom="$bottom" -v height="$height" \
    -v right="$right" -v width="$width" 'BEGIN {
    printf "set multiplot layout %d,1 margins 0.08,%.4f,%.4f,%.4f spacing 0,0.012\n", panels,
      1 - right / width, bottom / height, 1 - top / height
  }'
  echo "set xrange [0:$end]"
  echo "set link x2"
  # Each panel's y label names its device: a key would hide the data.
  echo "set key off"
  echo "set grid x2tics lt 0 lc 'grey50'"
  echo "set format x ''"
  echo "set format y '%g'"
  # Every panel has the events' grid lines; the top one has their labels.
  event_tics 1 "rotate by 60 left nomirror scale 0.5"
  n=0
  while IFS=$'\t' read -r series low high title label; do
    n=$((n + 1))
    [ "$n" -ne 2 ] || event_tics 0 "nomirror scale 0"
    if [ "$n" -eq "$panels" ]; then
      echo "set format x '%g'"
      echo "set xlabel 'time (s)'"
    fi
    # online is a whole number, 0 and 1 always shown.
    if [ "$label" = online ]; then
      echo "set ytics 1"
      low=$((low < 0 ? low : 0)) high=$((high > 1 ? high : 1))
    else
      echo "set ytics autofreq"
    fi
    printf 'set ylabel %s . "\\n" . %s\n' "$(quoted "$label")" "$(quoted "$title")"
    # A twentieth of the span either side; of a flat series, a twentieth of its value.
    awk -v low="$low" -v high="$high" 'BEGIN {
      pad = (high > low) ? (high - low) / 20 : (low != 0 ? (low < 0 ? -low : low) / 20 : 1)
      printf "set yrange [%.10g:%.10g]\n", low - pad, high + pad
    }'
    echo "plot $(quoted "$work/$series.dat") using 1:2 with steps lw 1.5 title $(quoted "$title")"
  done <"$work/series"
  echo "unset multiplot"
} >"$work/chart.gp"

if ! gnuplot "$work/chart.gp" 2>"$work/gnuplot.err" || [ -s "$work/gnuplot.err" ]; then
  echo "chart.sh: gnuplot could not draw the chart:" >&2
  cat "$work/gnuplot.err" >&2
  exit 1
fi
if [ -n "$output" ]; then
  cp "$work/chart.svg" "$output"
else
  cat "$work/chart.svg"
fi
