#!/usr/bin/env bash
# battery_monitor under bmsbed, its readings driven by the kernel's own events:
#   check_monitor_run.sh SOURCE_DIR BMSBED MONITOR BMSCTL [EMULATOR...]
# 1. The scripted run (examples/battery-monitor/run.timeline) on the demo phone, played twice as
#    fast: the lines, the record /dev/vqr holds after each diagnostic decision, and the
#    telemetry events, in order, exactly as monitor_run.expected has them (offsets left out).
# 2. A burst of 50 events sent back to back: each one is read (its --debug lines count them),
#    and the change that comes with the last one is decided.
# 3. A battery that appears late, after a peripheral's battery (scope Device) has: that one is
#    never taken for the system battery, the other is found with its event.
# 4. A stream of other subsystems' events, closer together than the period, does not keep the
#    period's reading from coming: played at its own pace, as the period is what it tests.
# 5. Another subsystem's event reads nothing, even when a value changed before it; a
#    power_supply event that finds the capacity and the charger changed is one report of both.
# 6. Events lost while the monitor could not run: a reading follows the note at once.
# 7. Each power_supply event's reading starts the period again.
# All but 6 are beds of their own and run side by side. In 2 to 5 and 7 the monitor may hold 40
# descriptors: one kept from each reading would run out in the burst's 51.
# EMULATOR, in a cross build, runs the programs built here; bmsbed then starts in a user
# namespace made for it, as qemu-user's threads keep it from making one.
set -euo pipefail
source_dir=$1
bmsbed=$2
monitor=$3
bmsctl=$4
shift 4
emulator=("$@")
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../support/check.sh"
bed_command "$bmsbed" ${emulator[@]+"${emulator[@]}"}
bed=("${bed_words[@]}")
export MONITOR="${emulator[*]} $monitor"
export BMS_TELEMETRY_SPOOL=$work/other.spool
phone=$source_dir/examples/phone.umockdev
battery=/devices/platform/soc/soc:fuel-gauge/power_supply/battery
change="uevent change $battery SUBSYSTEM=power_supply POWER_SUPPLY_NAME=battery"
capacity=/sys/class/power_supply/battery/capacity

# Without the namespaces a bed needs, nothing here can run.
if ! "${bed[@]}" -- true 2>"$work/bed.err"; then
  skip_without_bed "$work/bed.err"
  fail "bmsbed cannot run: $(cat "$work/bed.err")"
  finish
fi

# offsetless FILE: the monitor's lines without the offset each starts with.
offsetless() { sed -E 's/^[0-9]+\.[0-9]{3} //' "$1"; }

# start NAME BED OPTION...: the monitor with those options on BED while $work/NAME.timeline
# plays, in the background: its lines in NAME.out, the run's standard error in NAME.err and its
# status in NAME.status. Every run is started before any is looked at.
start() {
  local name=$1 bed_file=$2
  shift 2
  # shellcheck disable=SC2016  # expanded in the bed
  { "${bed[@]}" --bed "$bed_file" --timeline "$work/$name.timeline" -- \
      sh -c 'ulimit -n 40 && $MONITOR "$@"' sh "$@" >"$work/$name.out" 2>"$work/$name.err"
    echo $? >"$work/$name.status"; } &
}
# played NAME: the run's lines, offsets left out, in NAME.seen; fails when the run failed.
played() {
  [ "$(cat "$work/$1.status")" = 0 ] || fail "the $1 run failed: $(cat "$work/$1.err")"
  offsetless "$work/$1.out" >"$work/$1.seen"
}

# What the demo phone's monitor decides when the capacity goes from 64 to 70 % and nothing else
# changes.
to_seventy='note battery supply battery
note battery zone 4
capacity=64 status=Charging temp=31400 charger=1 -> start
capacity=70 status=Charging temp=31400 charger=1 -> report capacity
note stopped after the given seconds'

# 1. The scripted run, 12 seconds long at speed 1, in 6. The script in the bed shows /dev/vqr as
# each record is decided: the monitor writes the record before it prints the line.
# shellcheck disable=SC2016  # expanded in the bed
in_bed='{ $MONITOR --seconds 7 2>"$WORK/run.err"; echo "exit $?"; } |
  while read -r line; do
    echo "$line"
    case $line in *"-> record"*) echo "  /dev/vqr: $(cat /dev/vqr)" ;; esac
  done'
run_timeline=$source_dir/examples/battery-monitor/run.timeline
{ WORK=$work BMS_TELEMETRY_SPOOL=$work/telemetry.spool "${bed[@]}" --bed "$phone" \
    --timeline "$run_timeline" --speed 2 -- sh -c "$in_bed" >"$work/run.out" 2>"$work/bed.err"
  echo $? >"$work/run.status"; } &

# 2. The burst: 49 events, the capacity crossing 70 %, the 50th, all at one offset.
{
  for _ in $(seq 49); do echo "1 $change"; done
  printf "1 set %s 70\\\\n\\n" "$capacity"
  echo "1 $change"
} >"$work/burst.timeline"
start burst "$phone" --debug --period 3600 --seconds 3

# 3. The demo phone with a stylus, whose battery comes first, and then the phone's own.
stylus=/devices/platform/soc/soc:bluetooth/hid-stylus/power_supply/hid-stylus-battery
{
  cat "$phone"
  printf '\nP: %s\nE: SUBSYSTEM=power_supply\nE: POWER_SUPPLY_NAME=hid-stylus-battery\n' "$stylus"
  printf 'A: type=Battery\\n\nA: scope=Device\\n\nA: status=Discharging\\n\nA: capacity=12\\n\n'
} >"$work/late.umockdev"
cat >"$work/late.timeline" <<EOF
1 add $stylus
1.5 set /sys/class/power_supply/hid-stylus-battery/capacity 40\\n
1.5 uevent change $stylus SUBSYSTEM=power_supply POWER_SUPPLY_NAME=hid-stylus-battery
2 add $battery
2.5 set $capacity 70\\n
2.5 $change
EOF
start late "$work/late.umockdev" --period 3600 --seconds 3

# 4. The capacity changes with no event of its own, while a zone's events come every 5 ms.
zone=/devices/virtual/thermal/thermal_zone0
{
  printf "0.5 set %s 70\\\\n\\n" "$capacity"
  for i in $(seq 0 599); do
    printf "%d.%03d uevent change %s SUBSYSTEM=thermal\\n" $((1 + i / 200)) $((i % 200 * 5)) "$zone"
  done
} >"$work/stream.timeline"
start stream "$phone" --period 1 --seconds 4
# 5. A thermal event after a capacity change that no event of its own announced, then the
# charger gone and a power_supply event: one reading, of both.
usb=/devices/platform/soc/soc:charger/power_supply/usb
cat >"$work/both.timeline" <<EOF
0.5 set $capacity 70\\n
0.5 uevent change /devices/virtual/thermal/thermal_zone4 SUBSYSTEM=thermal
0.8 set /sys/class/power_supply/usb/online 0\\n
0.8 uevent change $usb SUBSYSTEM=power_supply POWER_SUPPLY_NAME=usb
EOF
start both "$phone" --debug --period 3600 --seconds 1
# 7. Events 0.6 s apart with a period of 1 s: every reading is an event's, none the period's.
printf '%s\n' "0.6 $change" "1.2 $change" "1.8 $change" >"$work/restart.timeline"
start restart "$phone" --debug --period 1 --seconds 2
wait

[ "$(cat "$work/run.status")" = 0 ] || fail "the scripted run failed: $(cat "$work/bed.err")"
{
  offsetless "$work/run.out"
  echo "the spool received:"
  BMS_TELEMETRY_SPOOL=$work/telemetry.spool ${emulator[@]+"${emulator[@]}"} "$bmsctl" spool
} >"$work/run.seen" 2>&1
same "the scripted run" "$(dirname "$0")/monitor_run.expected" "$work/run.seen"

played burst
reads=$(grep -c "from file $capacity, ret=1" "$work/burst.err" || true)
[ "$reads" = 51 ] ||
  fail "the capacity was read $reads times, not once at the start and once for each of 50 events"
same "the burst's decisions" - "$work/burst.seen" <<<"$to_seventy"

played late
same "the late battery" - "$work/late.seen" <<'EOF'
note no battery
note battery zone 4
capacity=- status=- temp=31400 charger=1 -> start
note battery supply battery
capacity=70 status=Charging temp=31400 charger=1 -> report capacity
note stopped after the given seconds
EOF

played stream
same "the period's reading among other events" - "$work/stream.seen" <<<"$to_seventy"
played both
reads=$(grep -c "from file $capacity, ret=1" "$work/both.err" || true)
[ "$reads" = 2 ] || fail "the capacity was read $reads times, not at the start and at the event"
same "a thermal event, then both changes in one event" - "$work/both.seen" <<'EOF'
note battery supply battery
note battery zone 4
capacity=64 status=Charging temp=31400 charger=1 -> start
capacity=70 status=Charging temp=31400 charger=0 -> report capacity charger
note stopped after the given seconds
EOF

played restart
reads=$(grep -c "from file $capacity, ret=1" "$work/restart.err" || true)
[ "$reads" = 4 ] || fail "the capacity was read $reads times, not at the start and at 3 events"
# 6. The monitor stopped while far more events come than its socket's buffer holds: thermal
# ones, which read nothing, after a capacity change that none announces. The script in the bed
# lets it go on once the last step, a marker, has played.
marker=/sys/class/power_supply/battery/cycle_count
pad=$(printf '%01500d' 0)
{
  printf "1.5 set %s 70\\\\n\\n" "$capacity"
  for _ in $(seq 300); do
    echo "1.5 uevent change /devices/virtual/thermal/thermal_zone4 SUBSYSTEM=thermal PAD=$pad"
  done
  echo "1.5 set $marker 1"
} >"$work/lost.timeline"
# shellcheck disable=SC2016  # expanded in the bed
in_bed='$MONITOR --period 3600 --seconds 3 >"$WORK/lost.out" & pid=$!
  until grep -q -- "-> start" "$WORK/lost.out"; do sleep 0.01; done
  kill -STOP $pid
  until [ "$(cat '"$marker"')" = 1 ]; do sleep 0.01; done
  kill -CONT $pid
  wait $pid'
if ! WORK=$work "${bed[@]}" --bed "$phone" --timeline "$work/lost.timeline" -- sh -c "$in_bed" \
     2>"$work/lost.err"; then
  fail "the run with events lost failed: $(cat "$work/lost.err")"
fi
offsetless "$work/lost.out" >"$work/lost.seen"
same "a reading at once after events lost" - "$work/lost.seen" <<'EOF'
note battery supply battery
note battery zone 4
capacity=64 status=Charging temp=31400 charger=1 -> start
note events lost
capacity=70 status=Charging temp=31400 charger=1 -> report capacity
note stopped after the given seconds
EOF
finish "battery_monitor under bmsbed: the scripted run, a burst, a battery that comes late," \
  "the period among other events, other subsystems' events, two changes at once, events lost," \
  "the period started again by an event"

