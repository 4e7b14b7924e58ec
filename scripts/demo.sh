#!/usr/bin/env bash
# Builds the library and bmsctl, then shows every family at work on the demo phone
# (examples/), or on a device captured with bmsctl snapshot: its report, a diagnostic record
# and a telemetry event, and what arrived.
#   scripts/demo.sh                              the demo phone
#   scripts/demo.sh --bed FILE [--props FILE]    a device: on it, bmsctl snapshot --props
#                                                p.prop > d.umockdev, then adb pull both
# The device's /sys and /dev are emulated with umockdev from the description, its properties
# are a copy of the properties file (examples/phone.prop for the demo phone; an empty store for
# a bed given without --props) and its telemetry goes to a spool file; nothing of this machine
# is touched. BMSCTL=PATH runs that bmsctl instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/demo.sh [--bed FILE [--props FILE]]" >&2
  exit 2
}
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }

bed=$root/examples/phone.umockdev
props=$root/examples/phone.prop
bed_given=false
props_given=false
while [ $# -gt 0 ]; do
  case $1 in
    --bed | --props)
      [ $# -ge 2 ] || { echo "demo.sh: $1 needs a FILE" >&2; usage; }
      if [ ! -f "$2" ] || [ ! -r "$2" ]; then
        echo "demo.sh: cannot read $2" >&2
        exit 1
      fi
      if [ "$1" = --bed ]; then
        bed=$(absolute "$2") bed_given=true
      else
        props=$(absolute "$2") props_given=true
      fi
      shift 2
      ;;
    -h | --help) usage ;;
    *) echo "demo.sh: unexpected argument '$1'" >&2; usage ;;
  esac
done
# A device's bed is not the demo phone: without its properties, nothing is set.
if $bed_given && ! $props_given; then
  props=
fi

"$root/scripts/deps.sh" demo >&2
cd "$root"
if [ -z "${BMSCTL:-}" ]; then
  cmake --preset bmsctl >/dev/null
  cmake --build --preset bmsctl -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  BMSCTL=$root/build/bmsctl/tools/bmsctl/bmsctl
fi
export BMSCTL

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$props" ]; then
  cp "$props" "$work/device.prop"
else
  : >"$work/device.prop"
fi
export BMS_PROPERTY_FILE=$work/device.prop
export BMS_TELEMETRY_SPOOL=$work/telemetry.spool
export BMS_LOG=$work/log
# A sanitized bmsctl accepts umockdev's library loaded before its runtime.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

# The library's log lines go to standard error; the demo keeps them apart from the report.
umockdev-run --device "$bed" -- sh -c '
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
'
echo
echo "### the library's log lines (standard error)"
cat "$work/log"
