#!/usr/bin/env bash
# Draws a run, a bed and the timeline played on it, as an SVG chart made with gnuplot: one time
# axis in seconds, and stacked panels of the system battery's status, capacity (%), voltage (V)
# and current (mA), the battery zone's temperature (°C) and each charger's online and current;
# each uevent, add and remove step is a labelled tick on the time axis, those too close to be
# read apart one mark ("50 uevents"), and a value set without an event a dotted line. Without
# --timeline, the bed's values as they stand.
#   scripts/chart.sh --bed FILE [--timeline FILE] [-o FILE.svg]  (standard output without -o)
# The bed and the timeline are read by bmsbed, which checks them (a bad line is refused, exit 1,
# with bmsbed's own FILE:LINE line) and gives the series to draw (bmsbed --series). A series
# with no data is left out and named on standard error; with nothing to draw at all it exits 1
# with one line saying why. Exit status 2 on bad usage.
# BMSBED=PATH uses that bmsbed instead of building one (preset bmsctl).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/chart.sh --bed FILE [--timeline FILE] [-o FILE.svg]" >&2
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
for file in "$bed" ${timeline:+"$timeline"}; do
  if [ ! -f "$file" ] || [ ! -r "$file" ]; then
    echo "chart.sh: cannot read $file" >&2
    exit 1
  fi
done

"$root/scripts/deps.sh" chart >&2
if [ -z "${BMSBED:-}" ]; then
  mkdir -p "$root/build"
  log=$root/build/bmsbed.log
  # shellcheck source=scripts/lib.sh
  if ! (cd "$root" && . scripts/lib.sh && build_preset bmsctl bmsbed) >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  BMSBED=$root/build/bmsctl/tools/bmsbed/bmsbed
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What is drawn, from bmsbed, which checks both files as a run does before its bed (a bad line
# refused with FILE:LINE: the run it would play is the one drawn) and chooses the series.
if ! "$BMSBED" --series --bed "$bed" ${timeline:+--timeline "$timeline"} >"$work/table" \
  2>"$work/bmsbed.err"; then
  cat "$work/bmsbed.err" >&2
  exit 1
fi
# The table's rows (docs/bmsbed.md) into what gnuplot is given: a data file per series (N.dat:
# "seconds value" lines, a blank line where the device is gone; a status as its index), "series"
# (N, minimum, maximum, title, y label, kind, in panel order), "states" (N, index, text),
# "events" (seconds, label, step), "silent" (seconds), "end" and "notes".
for file in series states events silent notes; do : >"$work/$file"; done
awk -F '\t' -v out="$work" '
  function rest(n,    text) { text = $0; while (n-- > 0) sub(/^[^\t]*\t/, "", text); return text }
  # The first reading only takes the states, so that a status point finds its index.
  FNR == NR { if ($1 == "state") index_of[$2 SUBSEP $4] = $3; next }
  $1 == "series" { print rest(1) > (out "/series") }
  $1 == "state" { print rest(1) > (out "/states") }
  $1 == "point" {
    value = ($2 SUBSEP $4) in index_of ? index_of[$2 SUBSEP $4] : $4
    print $3 " " value > (out "/" $2 ".dat")
  }
  $1 == "break" { print "" > (out "/" $2 ".dat") }
  $1 == "event" { print rest(1) > (out "/events") }
  $1 == "silent" { print $2 > (out "/silent") }
  $1 == "end" { print $2 > (out "/end") }
  $1 == "note" { print "chart.sh: " rest(1) > (out "/notes") }' "$work/table" "$work/table"
if [ ! -s "$work/series" ]; then
  echo "chart.sh: nothing to draw: $bed has no system battery, battery zone or charger with" \
    "values" >&2
  exit 1
fi
cat "$work/notes" >&2

# A text in gnuplot's single quotes, where a quote is doubled.
quoted() { printf "'%s'" "${1//\'/\'\'}"; }

end=$(cat "$work/end")
width=1000 left=125 bottom=50 gap=8
# The events' labels stand above the top panel, turned by 60 degrees, and out to the right of
# the last one; the title above them.
longest=$(awk -F '\t' '{ if (length($2) > n) n = length($2) } END { print n + 0 }' \
  "$work/events")
[ "$longest" -ge 10 ] || longest=10
top=$((44 + longest * 6))
right=$((20 + longest * 4))
# The rows of FILE (seconds, label, step) closer than a label's height at this scale (14
# pixels) to the one before, as one: "from to count label uevents", the first one's label and
# how many of them are uevent steps.
grouped() {
  awk -F '\t' -v pixels="$((width - left - right))" -v end="$end" '
    function flush() { if (count > 0) print from "\t" last "\t" count "\t" first "\t" uevents }
    count > 0 && ($1 - last) * pixels / end < 14 {
      count++; last = $1; uevents += $3 == "uevent"
      next
    }
    { flush(); count = 1; from = $1; last = $1; first = $2; uevents = $3 == "uevent" }
    END { flush() }' "$1"
}
# Events as marks: one at the first of each group, labelled with how many there are when more
# than one, and a light band over the time they take: "time label" per mark in "marks", "from
# to" per band in "bands".
grouped "$work/events" | awk -F '\t' -v out="$work" '{
  print $1 "\t" ($3 == 1 ? $4 : $3 " " ($5 == $3 ? "uevents" : "events")) > (out "/marks")
  if ($3 > 1) print $1 "\t" $2 > (out "/bands")
}'
# The values set without an event the same way: a line at a lone one, a band over a group.
grouped "$work/silent" >"$work/silent-groups"
touch "$work/marks" "$work/bands"

# The x2 tics at the marks, with their labels (LABELLED 1) or without, then OPTIONS.
mark_tics() {
  awk -F '\t' -v labelled="$1" -v options="$2" '
    function quoted(text) { gsub(/\047/, "\047\047", text); return "\047" text "\047" }
    { tics = tics (NR > 1 ? ", " : "") quoted(labelled ? $2 : "") " " $1 }
    END { print NR == 0 ? "unset x2tics" : "set x2tics (" tics ") " options }' "$work/marks"
}

# Each panel's height: an on/off or a status panel is short.
panel_height() {
  case $1 in
    onoff) echo 50 ;;
    states) echo $((20 + 16 * ($2 + 1))) ;;
    *) echo 130 ;;
  esac
}
height=$((top + bottom))
while IFS=$'\t' read -r _ _ high _ _ kind; do
  height=$((height + $(panel_height "$kind" "$high") + gap))
done <"$work/series"
height=$((height - gap))

name=${bed##*/}
if [ -n "$timeline" ]; then
  heading="$name with ${timeline##*/}"
else
  heading="$name as it stands (no timeline)"
fi
{
  echo "set terminal svg size $width,$height noenhanced font 'sans,11' background 'white'"
  echo "set encoding utf8"
  echo "set output $(quoted "$work/chart.svg")"
  echo "set multiplot title $(quoted "$heading") font 'sans,13'"
  echo "set xrange [0:$end]"
  echo "set link x2"
  # Each panel's y label names its device: a key would hide the data.
  echo "set key off"
  echo "set grid x2tics lt 0 lc 'grey50'"
  echo "set format x ''"
  echo "set format y '%g'"
  echo "set lmargin at screen $(awk -v l="$left" -v w="$width" 'BEGIN { print l / w }')"
  echo "set rmargin at screen $(awk -v r="$right" -v w="$width" 'BEGIN { print 1 - r / w }')"
  # Behind every panel's line: a burst's band, grey, and where values changed without an event
  # a blue dashed line, or a light blue band over a group of them.
  awk -F '\t' '{ printf "set object %d rect from %s, graph 0 to %s, graph 1 behind " \
    "fc rgb \"#e8e8e8\" fs solid 1.0 noborder\n", NR, $1, $2 }' "$work/bands"
  awk -F '\t' -v first="$(($(wc -l <"$work/bands") + 1))" '
    $3 == 1 { printf "set arrow from %s, graph 0 to %s, graph 1 nohead back dt (6, 4) " \
      "lw 1.5 lc rgb \"#7f9fe0\"\n", $1, $1 }
    $3 > 1 { printf "set object %d rect from %s, graph 0 to %s, graph 1 behind " \
      "fc rgb \"#e3eafa\" fs solid 1.0 noborder\n", first + n++, $1, $2 }' \
    "$work/silent-groups"
  # Every panel has the marks' grid lines; the top one has their labels.
  mark_tics 1 "rotate by 60 left nomirror scale 0.5"
  n=0 y=$top
  panels=$(wc -l <"$work/series")
  while IFS=$'\t' read -r series low high title label kind; do
    n=$((n + 1))
    [ "$n" -ne 2 ] || mark_tics 0 "nomirror scale 0"
    panel=$(panel_height "$kind" "$high")
    awk -v top="$y" -v bottom="$((y + panel))" -v h="$height" 'BEGIN {
      printf "set tmargin at screen %.4f\nset bmargin at screen %.4f\n", 1 - top / h, 1 - bottom / h
    }'
    y=$((y + panel + gap))
    if [ "$n" -eq "$panels" ]; then
      echo "set format x '%g'"
      if [ -s "$work/silent" ]; then
        echo "set xlabel 'time (s); blue: values set without an event'"
      else
        echo "set xlabel 'time (s)'"
      fi
    fi
    case $kind in
      states)
        # A status's words as its tics, and a band of its colour for each time it holds.
        awk -F '\t' -v n="$series" '
          function quoted(text) { gsub(/\047/, "\047\047", text); return "\047" text "\047" }
          $1 == n { tics = tics (tics == "" ? "" : ", ") quoted($3) " " $2 }
          END { print "set ytics (" tics ")" }' "$work/states"
        awk -v base=900000 -v colours="$(awk -F '\t' -v n="$series" '$1 == n {
            c = $3 == "Charging" ? "#b8e0b8" : $3 == "Full" ? "#b8d4ec" : \
              $3 == "Discharging" ? "#f6d0a8" : "#dddddd"
            printf "%s%s", (s++ ? " " : ""), c }' "$work/states")" '
          BEGIN { split(colours, colour, " ") }
          NF == 2 && held { printf "set object %d rect from %s, graph 0 to %s, graph 1 behind " \
            "fc rgb \"%s\" fs solid 1.0 noborder\n", base + ++k, from, $1, colour[value + 1] }
          NF == 2 { from = $1; value = $2; held = 1; next }
          { held = 0 }' "$work/$series.dat"
        low=-0.5 high=$(awk -v h="$high" 'BEGIN { print h + 0.5 }')
        ;;
      onoff)
        echo "set ytics 1"
        low=$((low < 0 ? low : 0)) high=$((high > 1 ? high : 1))
        ;;
      whole)
        # Whole numbers, whole tics: about four, of 1, 2 or 5 times a power of ten.
        awk -v low="$low" -v high="$high" 'BEGIN {
          raw = (high - low) / 4; step = 1
          if (raw > 1) {
            power = 10 ^ int(log(raw) / log(10))
            step = raw <= power ? power : raw <= 2 * power ? 2 * power : \
              raw <= 5 * power ? 5 * power : 10 * power
          }
          printf "set ytics %d\n", step
        }'
        ;;
      *) echo "set ytics autofreq" ;;
    esac
    printf 'set ylabel %s . "\\n" . %s\n' "$(quoted "$label")" "$(quoted "$title")"
    if [ "$kind" != states ]; then
      # A twentieth of the span either side; of a flat series, a twentieth of its value.
      awk -v low="$low" -v high="$high" 'BEGIN {
        pad = (high > low) ? (high - low) / 20 : (low != 0 ? (low < 0 ? -low : low) / 20 : 1)
        printf "set yrange [%.10g:%.10g]\n", low - pad, high + pad
      }'
    else
      echo "set yrange [$low:$high]"
    fi
    echo "plot $(quoted "$work/$series.dat") using 1:2 with steps lw 1.5 title $(quoted "$title")"
    if [ "$kind" = states ]; then
      # Its bands are its own.
      echo "unset for [k=900001:$((900000 + $(grep -c . "$work/$series.dat")))] object k"
    fi
  done <"$work/series"
  echo "unset multiplot"
} >"$work/chart.gp"

if ! gnuplot "$work/chart.gp" 2>"$work/gnuplot.err" || [ -s "$work/gnuplot.err" ]; then
  echo "chart.sh: gnuplot could not draw the chart:" >&2
  cat "$work/gnuplot.err" >&2
  exit 1
fi
# The document's title, gnuplot's own, names the run as the chart's does.
escaped=$heading
escaped=${escaped//&/&amp;} escaped=${escaped//</&lt;} escaped=${escaped//>/&gt;}
TITLE=$escaped awk '!done && match($0, /<title>[^<]*<\/title>/) {
    $0 = substr($0, 1, RSTART - 1) "<title>" ENVIRON["TITLE"] "</title>" \
      substr($0, RSTART + RLENGTH)
    done = 1
  } { print }' "$work/chart.svg" >"$work/titled.svg"
mv "$work/titled.svg" "$work/chart.svg"
if [ -n "$output" ]; then
  cp "$work/chart.svg" "$output"
else
  cat "$work/chart.svg"
fi
