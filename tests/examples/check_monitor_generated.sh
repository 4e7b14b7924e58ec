#!/usr/bin/env bash
# battery_monitor under bmsbed on a day the battery model generated (docs/generate.md), played
# fifty times as fast:
#   check_monitor_generated.sh BMSBED MONITOR [EMULATOR...]
# A load heats the cell past the monitor's threshold while the capacity falls, a cold room and a
# lighter load cool it again. The monitor reads at each of the battery's events alone (its
# period is a day), so what it decides follows from the timeline: a report at every 5 % the
# capacity crosses, exactly those, and the hot and the cool record at the event that first
# shows the zone past its threshold, or one event earlier (the zone's temperature goes on
# changing between the events, and the monitor reads it just after one).
set -euo pipefail
bmsbed=$1
monitor=$2
shift 2
emulator=("$@")
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../support/check.sh"
built=(${emulator[@]+"${emulator[@]}"} "$bmsbed")
bed_command "$bmsbed" ${emulator[@]+"${emulator[@]}"}
bed=("${bed_words[@]}")
export BMS_TELEMETRY_SPOOL=$work/telemetry.spool

cat >"$work/bed.umockdev" <<'EOF_BED'
P: /devices/platform/gauge/power_supply/battery
E: SUBSYSTEM=power_supply
E: POWER_SUPPLY_NAME=battery
A: type=Battery\n
A: status=Discharging\n
A: capacity=64\n
A: voltage_now=3900000\n
A: current_now=0\n
A: charge_counter=640000\n
A: charge_full=1000000\n
A: temp=314\n

P: /devices/platform/charger/power_supply/usb
E: SUBSYSTEM=power_supply
E: POWER_SUPPLY_NAME=usb
A: type=USB\n
A: online=0\n

P: /devices/virtual/thermal/thermal_zone0
E: SUBSYSTEM=thermal
A: type=battery\n
A: temp=31400\n

P: /devices/virtual/misc/vqr
N: vqr=00
E: SUBSYSTEM=misc
EOF_BED
# 3 A on 1000 mAh: a percent each 12 s; heated to 46.2 °C with a time constant of 30 s, past
# 45 °C after about 75 s; then 1.5 A in a room at 10 °C, under 43 °C within seconds.
cat >"$work/day.scenario" <<'EOF_DAY'
param jitter-percent 0
param time-constant-s 30
ambient 30
discharge 3000 for 150s
ambient 10
discharge 1500 for 150s
EOF_DAY

if ! "${built[@]}" --bed "$work/bed.umockdev" --generate "$work/day.scenario" \
     >"$work/day.timeline" 2>"$work/generate.err"; then
  fail "the day was not generated: $(cat "$work/generate.err")"
  finish
fi

# What the monitor decides at each battery event, from the values the timeline set before it:
# ACTION CAPACITY a line.
awk '
  BEGIN { capacity = 64; last = 64; temp = 31400; hot = 0 }
  $2 == "set" && $3 ~ /battery\/capacity$/ { capacity = $4 + 0 }
  $2 == "set" && $3 ~ /thermal_zone0\/temp$/ { temp = $4 + 0 }
  $2 == "uevent" && $4 ~ /power_supply\/battery$/ {
    if (int(capacity / 5) != int(last / 5)) print "report capacity " capacity
    last = capacity
    if (!hot && temp > 45000) { print "record hot " capacity; hot = 1 }
    else if (hot && temp < 43000) { print "record cool " capacity; hot = 0 }
  }' "$work/day.timeline" >"$work/model"
if ! grep -q "record hot" "$work/model" || ! grep -q "record cool" "$work/model" ||
   [ "$(grep -c "report capacity" "$work/model")" -lt 3 ]; then
  fail "the day does not cross the threshold both ways and 5 % three times: $(cat "$work/model")"
fi

if ! "${bed[@]}" --bed "$work/bed.umockdev" --timeline "$work/day.timeline" --speed 50 -- \
     ${emulator[@]+"${emulator[@]}"} "$monitor" --period 86400 --seconds 8 \
     >"$work/run.out" 2>"$work/run.err"; then
  skip_without_bed "$work/run.err"
  fail "the run failed: $(cat "$work/run.err")"
fi
sed -nE 's/.* capacity=([0-9]+) .* -> (report capacity|record hot|record cool)$/\2 \1/p' \
  "$work/run.out" >"$work/seen"

same "the reports at each 5 % crossing" <(grep report "$work/model") <(grep report "$work/seen")
for record in hot cool; do
  model=$(sed -n "s/^record $record //p" "$work/model")
  seen=$(sed -n "s/^record $record //p" "$work/seen")
  if [ "$seen" != "$model" ] && [ "$seen" != "$((model + 1))" ]; then
    fail "the $record record came at ${seen:-no event} %, not at the model's $model % or" \
      "the event before it: $(cat "$work/run.out")"
  fi
done
finish "battery_monitor on a generated day: every 5 % crossing, the hot and the cool record" \
  "where the model crosses"
