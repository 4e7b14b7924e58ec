#!/usr/bin/env bash
# Builds the library, bmsctl and bmsbed, then shows every family at work on the demo phone
# (examples/), or on a device captured with bmsctl snapshot or bmsctl record: its report, a
# diagnostic record and a telemetry event, and what arrived; then, while a timeline plays, the
# device changing: the kernel's uevents as they arrive, and the values read after each; last,
# the battery monitor (examples/battery-monitor/) on its scripted run, or on the device's
# timeline: its decisions, the record /dev/vqr holds after each, and the events sent.
#   scripts/demo.sh                  the demo phone, with examples/phone.timeline
#   scripts/demo.sh --bed FILE [--props FILE] [--timeline FILE]
#                                    a device: on it, bmsctl snapshot --props p.prop >
#                                    d.umockdev (or bmsctl record), then adb pull them
# The device runs on bmsbed (docs/bmsbed.md): its /sys and /dev come from the description, its
# properties are a copy of the properties file (examples/phone.prop for the demo phone; an empty
# store for a bed given without --props) and its telemetry goes to a spool file; nothing of this
# machine is touched. A bed given without --timeline stays as it was captured. With a
# timeline, the demo ends with the chart of its run, build/demo/chart.svg (scripts/chart.sh).
# BMSCTL=PATH, BMSBED=PATH and MONITOR=PATH run those instead of building them, each on its own:
# only what is not given is built; DEMO_CHART=PATH writes the chart there instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/demo.sh [--bed FILE [--props FILE] [--timeline FILE]]" >&2
  exit 2
}
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }

bed=$root/examples/phone.umockdev
props=$root/examples/phone.prop
timeline=$root/examples/phone.timeline
monitor_timeline=$root/examples/battery-monitor/run.timeline
bed_given=false
props_given=false
timeline_given=false
while [ $# -gt 0 ]; do
  case $1 in
    --bed | --props | --timeline)
      [ $# -ge 2 ] || { echo "demo.sh: $1 needs a FILE" >&2; usage; }
      if [ ! -f "$2" ] || [ ! -r "$2" ]; then
        echo "demo.sh: cannot read $2" >&2
        exit 1
      fi
      case $1 in
        --bed) bed=$(absolute "$2") bed_given=true ;;
        --props) props=$(absolute "$2") props_given=true ;;
        *) timeline=$(absolute "$2") timeline_given=true ;;
      esac
      shift 2
      ;;
    -h | --help) usage ;;
    *) echo "demo.sh: unexpected argument '$1'" >&2; usage ;;
  esac
done
# A device's bed is not the demo phone: without its properties nothing is set, and without its
# timeline nothing changes.
if $bed_given && ! $props_given; then
  props=
fi
if $bed_given && ! $timeline_given; then
  timeline=
fi
if $bed_given; then
  monitor_timeline=$timeline
fi

"$root/scripts/deps.sh" demo >&2
cd "$root"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
# Only what is not given is built.
missing=()
[ -n "${BMSCTL:-}" ] || missing+=(bmsctl)
[ -n "${BMSBED:-}" ] || missing+=(bmsbed)
[ -n "${MONITOR:-}" ] || missing+=(battery_monitor)
if [ ${#missing[@]} -gt 0 ]; then
  build_preset bmsctl "${missing[@]}" >/dev/null
  BMSCTL=${BMSCTL:-$root/build/bmsctl/tools/bmsctl/bmsctl}
  BMSBED=${BMSBED:-$root/build/bmsctl/tools/bmsbed/bmsbed}
  MONITOR=${MONITOR:-$root/build/bmsctl/examples/battery-monitor/battery_monitor}
fi
export BMSCTL TIMELINE=$timeline

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$props" ]; then
  cp "$props" "$work/device.prop"
else
  : >"$work/device.prop"
fi
export BMS_TELEMETRY_SPOOL=$work/telemetry.spool
export BMS_LOG=$work/log

# The library's log lines go to standard error; the demo keeps them apart from the report.
"$BMSBED" --bed "$bed" --props "$work/device.prop" ${timeline:+--timeline "$timeline"} -- sh -c '
  set -e
  echo "### bmsctl status"
  "$BMSCTL" status 2>"$BMS_LOG" || echo "(bmsctl status exited $?: see its lines below)"
  echo
  if [ -e /dev/vqr ]; then
    echo "### bmsctl dmd battery 7 \"over temp\""
    "$BMSCTL" dmd battery 7 "over temp" 2>>"$BMS_LOG"
    printf "/dev/vqr received: %s\n" "$(cat /dev/vqr)"
  else
    echo "### no /dev/vqr on this device: no diagnostic record"
  fi
  echo
  echo "### bmsctl --debug event 901001 level=i:80 volt=l:4200 temp=f:31.4 model=s:demo-phone" \
    "cells=a:3,3,3"
  "$BMSCTL" --debug event 901001 level=i:80 volt=l:4200 temp=f:31.4 model=s:demo-phone \
    cells=a:3,3,3 2>>"$BMS_LOG"
  echo "the spool received:"
  "$BMSCTL" spool 2>>"$BMS_LOG"
  echo "(temp is the float the caller passed, the one nearest 31.4, in the nine digits that" \
    "give back exactly that float: 31.3999996)"
  [ -n "$TIMELINE" ] || exit 0
  echo
  # A reading of each supply attribute that changes, as a service reads after an event.
  readings() {
    for attribute in "$@"; do
      for supply in /sys/class/power_supply/*; do
        if [ -e "$supply/$attribute" ]; then
          printf "  %s/%s: %s\n" "${supply##*/}" "$attribute" \
            "$("$BMSCTL" readstr "$supply/$attribute" 2>>"$BMS_LOG")"
        fi
      done
    done
  }
  events=$(grep -c "^[0-9.]* \(uevent\|add\|remove\) " "$TIMELINE" || true)
  echo "### while ${TIMELINE##*/} plays: bmsctl uevent, then the values read, $events times"
  for _ in $(seq "$events"); do
    "$BMSCTL" uevent 1 60000 2>>"$BMS_LOG" | grep -v "^SEQNUM=" | sed "/^$/d"
    readings online status capacity current_now temp
    printf "  battery zone: %s\n" \
      "$("$BMSCTL" tztemp "$("$BMSCTL" tzno battery 2>>"$BMS_LOG")" 2>>"$BMS_LOG" || true)"
  done
'
echo
echo "### the library's log lines (standard error)"
cat "$work/log"

# The battery monitor, played fast enough to take a few seconds; the library's lines of this
# part are left out.
last=0
if [ -n "$monitor_timeline" ]; then
  last=$(awk '!/^#/ && NF { last = $1 } END { printf "%d", last + 0.999 }' "$monitor_timeline")
fi
speed=$(((last + 2) / 3))
[ "$speed" -ge 1 ] || speed=1
export MONITOR MONITOR_SECONDS=$((last / speed + 1))
echo
shown=${monitor_timeline#"$root"/}
echo "### battery_monitor on ${shown:-the device as captured}, $speed times as fast:" \
  "its decisions, and /dev/vqr after each record"
BMS_TELEMETRY_SPOOL=$work/monitor.spool "$BMSBED" --bed "$bed" --props "$work/device.prop" \
  ${monitor_timeline:+--timeline "$monitor_timeline"} --speed "$speed" -- sh -c '
  { "$MONITOR" --seconds "$MONITOR_SECONDS" 2>/dev/null; } | while read -r line; do
    echo "$line"
    case $line in *"-> record"*) printf "  /dev/vqr: %s\n" "$(cat /dev/vqr)" ;; esac
  done'
echo "the spool received:"
# The spool is made by the first event sent: a device on which nothing crossed sent none.
if [ -e "$work/monitor.spool" ]; then
  "$BMSCTL" spool "$work/monitor.spool" 2>&1
else
  echo "  nothing: the monitor sent no event"
fi
[ -n "$timeline" ] || exit 0
# The run as a picture (docs/chart.md), kept where the build is.
chart=${DEMO_CHART:-$root/build/demo/chart.svg}
mkdir -p "${chart%/*}"
BMSBED=$BMSBED "$root/scripts/chart.sh" --bed "$bed" --timeline "$timeline" -o "$chart"
echo
echo "### the chart of this run: $chart"
