#!/usr/bin/env bash
# Times scripts/chart.sh on a long run of the demo phone: a timeline of STEPS steps (100,000
# unless given), a recording's worth: every second the battery's capacity, voltage and current
# and the battery zone's temperature are set, and every 1000 seconds the charger is unplugged
# or plugged back, with its uevent. Prints the median and the slowest of RUNS runs (5 unless
# given) and the chart's size. Run by scripts/bench.sh after the library's benchmarks.
#   bench/chart_bench.sh [--steps N] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=100000 runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --steps | --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "chart_bench.sh: $1 needs a count" >&2; exit 2; }
      if [ "$1" = --steps ]; then steps=$2; else runs=$2; fi
      shift 2
      ;;
    *) echo "usage: bench/chart_bench.sh [--steps N] [--runs N]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v steps="$steps" 'BEGIN {
  battery = "/sys/devices/platform/soc/soc:fuel-gauge/power_supply/battery/"
  zone = "/sys/devices/virtual/thermal/thermal_zone4/"
  usb = "/devices/platform/soc/soc:charger/power_supply/usb"
  online = 1
  for (n = 0; n < steps; ) {
    t = int(n / 6)
    if (t % 1000 == 999 && n % 6 == 0) {
      online = !online
      printf "%d set /sys%s/online %d\\n\n", t, usb, online
      printf "%d uevent change %s POWER_SUPPLY_ONLINE=%d\n", t, usb, online
      n += 2
      continue
    }
    k = n % 6
    if (k == 0) printf "%d set %scapacity %d\\n\n", t, battery, 20 + int(t / 600) % 80
    if (k == 1) printf "%d set %svoltage_now %d\\n\n", t, battery, 3600000 + (t * 37) % 600000
    if (k == 2) printf "%d set %scurrent_now %d\\n\n", t, battery,
      (online ? 1 : -1) * (300000 + (t * 53) % 1200000)
    if (k == 3) printf "%d set %stemp %d\\n\n", t, zone, 25000 + (t * 7) % 15000
    if (k == 4) printf "%d set %stemp %d\\n\n", t, battery, 250 + (t * 7) % 150
    if (k == 5) printf "%d set %scharge_counter %d\\n\n", t, battery, 1000000 + t * 10
    n++
  }
}' >"$work/run.timeline"

times=()
for ((run = 0; run < runs; run++)); do
  start=$(date +%s%N)
  "$root/scripts/chart.sh" --bed "$root/examples/phone.umockdev" --timeline "$work/run.timeline" \
    -o "$work/run.svg"
  times+=($((($(date +%s%N) - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
slowest=$(tail -n 1 <<<"$sorted")
printf 'chart of %d steps: median %d ms, slowest %d ms of %d runs; SVG %d bytes\n' "$steps" \
  "$median" "$slowest" "$runs" "$(wc -c <"$work/run.svg")"
