#!/usr/bin/env bash
# Builds the library and bmsctl, then shows every family at work on the demo phone
# (examples/): its report, a diagnostic record and a telemetry event, and what arrived.
# The phone's /sys and /dev are emulated with umockdev, its properties are a copy of
# examples/phone.prop and its telemetry goes to a spool file; nothing of this machine is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" demo >&2
cd "$root"
cmake --preset bmsctl >/dev/null
cmake --build --preset bmsctl -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/phone.prop "$work/phone.prop"
export BMS_PROPERTY_FILE=$work/phone.prop
export BMS_TELEMETRY_SPOOL=$work/telemetry.spool
export BMSCTL=$root/build/bmsctl/tools/bmsctl/bmsctl
export BMS_LOG=$work/log

# The library's log lines go to standard error; the demo keeps them apart from the report.
umockdev-run --device examples/phone.umockdev -- sh -c '
  set -e
  echo "### bmsctl status"
  "$BMSCTL" status 2>"$BMS_LOG"
  echo
  echo "### bmsctl dmd battery 7 \"over temp\""
  "$BMSCTL" dmd battery 7 "over temp" 2>>"$BMS_LOG"
  printf "/dev/vqr received: %s\n" "$(cat /dev/vqr)"
  echo
  echo "### bmsctl event 901001 level=i:80 volt=l:4200 temp=f:31.4 model=s:demo-phone cells=a:3,3,3"
  "$BMSCTL" --debug event 901001 level=i:80 volt=l:4200 temp=f:31.4 model=s:demo-phone \
    cells=a:3,3,3 2>>"$BMS_LOG"
  echo "the spool received:"
  "$BMSCTL" spool 2>>"$BMS_LOG"
'
echo
echo "### the library's log lines (standard error)"
cat "$work/log"
