#!/usr/bin/env bash
# Times bmsbed --generate (docs/generate.md) on a day of the demo phone at one-second
# resolution: HOURS hours (24 unless given), a quarter each: a charge from 15 % (full and
# resting on the charger within the quarter of a day), an afternoon's use, an evening's charge
# and a night's light load. Prints the median and the slowest of RUNS runs (5
# unless given), the steps of the timeline, and whether the slowest keeps to its budget of one
# second for 24 hours. With --play, the day is then played under bmsbed at --speed 1000 (every
# step must play: bmsbed exits 125 when one fails) and charted with scripts/chart.sh, each
# timed. BMSBED names the bmsbed to run. Run by scripts/bench.sh, with --play.
#   bench/generate_bench.sh [--hours N] [--runs N] [--play]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hours=24 runs=5 play=
while [ $# -gt 0 ]; do
  case $1 in
    --play) play=1; shift ;;
    --hours | --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "generate_bench.sh: $1 needs a count" >&2; exit 2; }
      if [ "$1" = --hours ]; then hours=$2; else runs=$2; fi
      shift 2
      ;;
    *) echo "usage: bench/generate_bench.sh [--hours N] [--runs N] [--play]" >&2; exit 2 ;;
  esac
done
bmsbed=${BMSBED:?BMSBED names the bmsbed to time}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quarter=$((hours * 900))
cat >"$work/day.scenario" <<EOF_DAY
start 15
ambient 22
plug usb
charge for ${quarter}s
unplug
ambient 28
discharge 450 for ${quarter}s
plug usb
charge for ${quarter}s
unplug
ambient 20
discharge 60 for ${quarter}s
EOF_DAY

times=()
for ((run = 0; run < runs; run++)); do
  start=$(date +%s%N)
  "$bmsbed" --bed "$root/examples/phone.umockdev" --generate "$work/day.scenario" \
    >"$work/day.timeline"
  times+=($((($(date +%s%N) - start) / 1000000)))
done
"$bmsbed" --check --bed "$root/examples/phone.umockdev" --timeline "$work/day.timeline"
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
slowest=$(tail -n 1 <<<"$sorted")
seconds=$(tail -n 1 "$work/day.timeline" | cut -d' ' -f1)
budget=$((hours * 1000 / 24))
printf '%s %s s (%d steps): median %d ms, slowest %d ms of %d runs; budget %d ms: %s\n' \
  'generated day of' \
  "$seconds" "$(grep -vc '^#' "$work/day.timeline")" "$median" "$slowest" "$runs" "$budget" \
  "$([ "$slowest" -le "$budget" ] && echo kept || echo missed)"
[ -n "$play" ] || exit 0

# The day at --speed 1000: the command outlives the last step by a second.
lasts=$(awk -v s="$seconds" 'BEGIN {printf "%d", s / 1000 + 1}')
start=$(date +%s%N)
"$bmsbed" --bed "$root/examples/phone.umockdev" --timeline "$work/day.timeline" --speed 1000 \
  -- sleep "$lasts"
played=$((($(date +%s%N) - start) / 1000000))
printf 'played at --speed 1000: every step, in %d ms (the day over 1000 is %d ms)\n' "$played" \
  "$(awk -v s="$seconds" 'BEGIN {printf "%d", s}')"
start=$(date +%s%N)
BMSBED=$bmsbed "$root/scripts/chart.sh" --bed "$root/examples/phone.umockdev" \
  --timeline "$work/day.timeline" -o "$work/day.svg"
printf 'charted in %d ms: %d bytes of SVG\n' "$((($(date +%s%N) - start) / 1000000))" \
  "$(wc -c <"$work/day.svg")"
