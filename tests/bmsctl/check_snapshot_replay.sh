#!/usr/bin/env bash
# The round trip a developer makes with a device's snapshot, on the demo phone and on this
# machine's own /sys:
#   check_snapshot_replay.sh BMSCTL SOURCE_DIR UMOCKDEV_RUN BMSBED MONITOR demo|no-demo
# 1. bmsctl snapshot of the demo phone under umockdev, replayed: status --json is the same
#    byte for byte, and a snapshot of the replay is the snapshot again (properties included).
# 2. scripts/demo.sh --bed/--props/--timeline with that snapshot and the phone's timeline, on
#    bmsbed, prints what the demo phone's demo prints, but for the process numbers; without a
#    timeline, given every program, it builds nothing and says its monitor sent nothing; and the
#    phone's demo shows the phone changing while it runs, and ends with the chart the README
#    shows (docs/demo-chart.svg). Not with no-demo: the demo reads its telemetry back with
#    bmsctl spool, which a bmsctl built against an installed platform does not have.
# 3. A snapshot of this machine's real /sys (read only; whatever it has, possibly nothing)
#    loads as a bed, and a snapshot of that bed is the same.
set -euo pipefail
bmsctl=$1
source_dir=$2
umockdev_run=$3
export BMSBED=$4 MONITOR=$5
demo=$6
# A sanitized bmsctl accepts umockdev's library loaded before its runtime.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
export BMSCTL=$bmsctl
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../support/check.sh"
cd "$work"
# The demo's chart stays in the check's own folder.
export DEMO_CHART=$work/demo-chart.svg
# on BED STORE SCRIPT: the shell script run under umockdev with BED as /sys and /dev, STORE as
# the property store.
on() {
  BMS_PROPERTY_FILE=$2 "$umockdev_run" --device "$1" -- sh -ec "$3"
}

# 1. The demo phone and its replay.
cp "$source_dir/examples/phone.prop" phone.prop
on "$source_dir/examples/phone.umockdev" phone.prop '
  "$BMSCTL" status --json >before.json 2>before.err
  "$BMSCTL" snapshot --props snap.prop >snap.umockdev'
# Not two empty reports alike: the phone's whole report is there.
grep -q '"battery_zone":{"zone":4,"temp":31400}' before.json || fail "the demo phone's report"
grep -q '"name":"usb"' before.json || fail "the demo phone's usb supply"
[ "$(grep -c '^P: ' snap.umockdev)" -eq 11 ] || fail "the phone's 8 zones, 2 supplies and node"
cp snap.prop replay.prop
on snap.umockdev replay.prop '
  "$BMSCTL" status --json >after.json 2>after.err
  "$BMSCTL" snapshot --props again.prop >again.umockdev'
same "status --json of the replay" before.json after.json
same "the replay's snapshot" snap.umockdev again.umockdev
same "the replay's properties" snap.prop again.prop

# 2. The demo on the phone and on its snapshot.
if [ "$demo" = demo ]; then
  pids() { sed -E 's/^([A-Z])\/([a-z_ ]+)\( *[0-9]+\)/\1\/\2(PID)/' "$1"; }
  # Side by side: each plays its timeline in a bed of its own, and writes its own chart.
  "$source_dir/scripts/demo.sh" >demo-phone.out 2>demo-phone.err &
  phone_demo=$!
  # A captured device without a timeline, every program given: nothing is built (a cmake that
  # fails stands first on the path), and a monitor that sent nothing is said to have.
  mkdir nobuild
  printf '#!/bin/sh\necho "cmake ran: $*" >&2\nexit 1\n' >nobuild/cmake
  chmod +x nobuild/cmake
  PATH=$work/nobuild:$PATH "$source_dir/scripts/demo.sh" --bed snap.umockdev --props snap.prop \
    >demo-still.out 2>demo-still.err &
  still_demo=$!
  DEMO_CHART=$work/demo-bed-chart.svg "$source_dir/scripts/demo.sh" --bed snap.umockdev \
    --props snap.prop --timeline "$source_dir/examples/phone.timeline" >demo-bed.out \
    2>demo-bed.err || fail "demo.sh --bed"
  wait "$phone_demo" || fail "demo.sh on the phone"
  wait "$still_demo" || fail "demo.sh --bed without a timeline: $(cat demo-still.err)"
  nothing='the spool received:|  nothing: the monitor sent no event|'
  tail -n 2 demo-still.out | tr '\n' '|' | grep -qxF "$nothing" ||
    fail "the still device's demo says no empty spool: $(tail -n 3 demo-still.out)"
  # The phone's demo names the chart of its run last, and it is the README's chart.
  [ "$(tail -n 1 demo-phone.out)" = "### the chart of this run: $DEMO_CHART" ] ||
    fail "the demo does not name its chart last"
  same "the demo's chart, which docs/demo-chart.svg shows" "$source_dir/docs/demo-chart.svg" \
    "$DEMO_CHART"
  grep -q '^/dev/vqr received: battery,7,over temp' demo-phone.out || fail "the phone's demo"
  # The charger out, the battery discharging, and back; then the battery fuller and warmer, and
  # full; each read after its event.
  charger='^change@/devices/platform/soc/soc:charger/power_supply/usb$'
  [ "$(grep -c "$charger" demo-phone.out)" -eq 2 ] || fail "the demo's two charger events"
  grep -A3 'POWER_SUPPLY_ONLINE=0' demo-phone.out | grep -q '^  usb/online: 0$' ||
    fail "the charger out after its event"
  grep -A5 'POWER_SUPPLY_ONLINE=0' demo-phone.out | grep -q '^  battery/current_now: -420000$' ||
    fail "the battery discharging while the charger is out"
  grep -A7 'POWER_SUPPLY_TEMP=331' demo-phone.out | grep -q '^  battery zone: 33100$' ||
    fail "the battery warmer after its event"
  grep -A3 'POWER_SUPPLY_STATUS=Full' demo-phone.out | grep -q '^  battery/status: Full$' ||
    fail "the battery full after its event"
  # The battery monitor's part: its scripted run on the phone, the bed's own timeline on the bed.
  grep -A1 -- '-> record hot$' demo-phone.out | grep -q '^  /dev/vqr: battery,1,temp 46000 above' ||
    fail "the monitor's record in the phone's demo"
  grep -q -- '-> report charger$' demo-bed.out || fail "the monitor's report in the bed's demo"
  monitor_part='/^### battery_monitor on /,$d'
  pids demo-phone.out | sed "$monitor_part" >demo-phone.txt
  pids demo-bed.out | sed "$monitor_part" >demo-bed.txt
  same "the demo on the snapshot" demo-phone.txt demo-bed.txt
fi

# 3. This machine's own /sys, read only.
snapshot_status=0
"$bmsctl" snapshot >real.umockdev 2>real.err || snapshot_status=$?
if [ "$snapshot_status" -gt 1 ]; then
  cat real.err >&2
  fail "bmsctl snapshot of this machine exited $snapshot_status"
fi
: >empty.prop
on real.umockdev empty.prop '"$BMSCTL" snapshot >real-again.umockdev' ||
  fail "this machine's snapshot as a bed"
same "the snapshot of this machine's snapshot" real.umockdev real-again.umockdev
finish "this machine: $(grep -c '^P: ' real.umockdev || true) devices recorded," \
  "snapshot exit $snapshot_status"
