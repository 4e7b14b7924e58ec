#!/usr/bin/env bash
# Times bmsbed --generate (docs/generate.md) on a day of the demo phone at one-second
# resolution: HOURS hours (24 unless given), a quarter each: a charge from 15 % (full and
# resting on the charger within the quarter of a day), an afternoon's use, an evening's charge
# and a night's light load. Prints the median and the slowest of RUNS runs (5
# unless given), the steps of the timeline, and whether the slowest keeps to its budget of one
# second for 24 hours. BMSBED names the bmsbed to run. Run by scripts/bench.sh.
#   bench/generate_bench.sh [--hours N] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hours=24 runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --hours | --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "generate_bench.sh: $1 needs a count" >&2; exit 2; }
      if [ "$1" = --hours ]; then hours=$2; else runs=$2; fi
      shift 2
      ;;
    *) echo "usage: bench/generate_bench.sh [--hours N] [--runs N]" >&2; exit 2 ;;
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
