#!/usr/bin/env bash
# The README's generated day, as it shows it: examples/day.scenario generated on the demo phone,
# its chart the one the README shows (docs/day-chart.svg, byte for byte), and the battery
# monitor run on it at the README's speed deciding what the timeline says it must: a report at
# each 5 % the capacity crosses, and the charger's going, at the events that show them.
#   check_generated_day.sh SOURCE_DIR BMSBED MONITOR
set -euo pipefail
source_dir=$1
bmsbed=$2
monitor=$3
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
readme=$source_dir/README.md
phone=$source_dir/examples/phone.umockdev

# The README's own command lines, here with this build's programs.
bed_of_phone="build/bmsctl/tools/bmsbed/bmsbed --bed examples/phone.umockdev"
shown=("$bed_of_phone --generate examples/day.scenario > day.timeline"
       "scripts/chart.sh --bed examples/phone.umockdev --timeline day.timeline -o day.svg"
       "$bed_of_phone --timeline day.timeline --speed 5000 \\"
       "  -- build/bmsctl/examples/battery-monitor/battery_monitor --seconds 6")
for line in "${shown[@]}"; do
  grep -qxF -- "$line" "$readme" || fail "the README does not show: $line"
done

"$bmsbed" --bed "$phone" --generate "$source_dir/examples/day.scenario" >"$work/day.timeline"
BMSBED=$bmsbed "$source_dir/scripts/chart.sh" --bed "$phone" --timeline "$work/day.timeline" \
  -o "$work/day.svg" 2>"$work/chart.err" || fail "the chart failed: $(cat "$work/chart.err")"
cmp -s "$work/day.svg" "$source_dir/docs/day-chart.svg" ||
  fail "docs/day-chart.svg is not the chart of examples/day.scenario: make it again with the" \
    "README's commands"

if ! "$bmsbed" --bed "$phone" --timeline "$work/day.timeline" --speed 5000 -- \
     "$monitor" --seconds 6 >"$work/run.out" 2>"$work/run.err"; then
  skip_without_bed "$work/run.err"
  fail "the run failed: $(cat "$work/run.err")"
fi
# Where the monitor starts: the bed as it found it, before or after the steps at offset 0.
start=$(sed -nE 's/.* capacity=([0-9]+) .* charger=([0-9]+) -> start$/\1 \2/p' "$work/run.out")
[ -n "$start" ] || fail "the monitor did not start: $(cat "$work/run.out")"

# What the monitor must decide at each power_supply event from there, from the values set
# before it: ACTION BAND, BAND the capacity's 5 % step.
awk -v start="$start" '
  BEGIN { split(start, at, " "); capacity = last_capacity = at[1]; online = last_online = at[2] }
  $2 == "set" && $3 ~ /battery\/capacity$/ { capacity = $4 + 0 }
  $2 == "set" && $3 ~ /usb\/online$/ { online = $4 + 0 }
  $2 == "uevent" && /SUBSYSTEM=power_supply/ {
    what = ""
    if (int(capacity / 5) != int(last_capacity / 5)) what = "capacity"
    if (online != last_online) what = what (what == "" ? "" : " ") "charger"
    if (what != "") print "report " what " " int(capacity / 5)
    last_capacity = capacity; last_online = online
  }' "$work/day.timeline" >"$work/model"
if ! grep -q "report charger" "$work/model" ||
   [ "$(grep -c "report capacity" "$work/model")" -lt 20 ]; then
  fail "the day does not cross 5 % twenty times and lose its charger: $(cat "$work/model")"
fi
sed -nE 's/.* capacity=([0-9]+) .* -> (report .*)$/\2 \1/p' "$work/run.out" |
  awk '{ $NF = int($NF / 5); print }' >"$work/seen"
same "the monitor's reports on the generated day" "$work/model" "$work/seen"
finish "the README's generated day: its chart, and the monitor's reports where the model says"
