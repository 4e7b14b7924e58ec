#!/usr/bin/env bash
# What bmsctl's --debug changes, as the README and bmsctl's help say: the calls that take a
# debug flag add their INFO lines with it; the property calls (get, set, the mode queries) and
# BmsThreadPrintIds have none, and getprop, setprop, modes and thread log the same INFO lines
# with --debug or without. The README's sentence and the help name those commands.
#   check_debug_flag.sh BMSCTL README
set -euo pipefail
bmsctl=$1
readme=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# A store with the properties the mode queries read: an unset one is reported by no line.
printf 'ro.runmode=normal\nro.bootmode=charger\nro.a=1\n' >"$work/p.prop"
# lines ARGS...: bmsctl's standard error, process and thread numbers left out.
lines() {
  BMS_PROPERTY_FILE=$work/p.prop "$bmsctl" "$@" 2>&1 >/dev/null |
    sed -E 's/\( *[0-9]+\)/(PID)/; s/pid=[0-9]+, tid=0x[0-9a-f]+/IDS/'
}
for command in "getprop ro.a dflt" "setprop oxr.a 1" modes thread; do
  read -r -a words <<<"$command"
  without=$(lines "${words[@]}")
  with=$(lines --debug "${words[@]}")
  grep -qE '^I/bms_(property|thread)\(PID\): ' <<<"$without" ||
    fail "$command: no INFO line without --debug: $without"
  [ "$with" = "$without" ] ||
    fail "$command: --debug changed its lines:"$'\n'"$without"$'\n'"---"$'\n'"$with"
done
# A call that takes the flag: its INFO line only with it.
[ "$(lines exists /)" = "" ] || fail "exists: lines without --debug: $(lines exists /)"
lines --debug exists / | grep -qE '^I/bms_file\(PID\): check file / exist, ret=1$' ||
  fail "exists: no INFO line with --debug: $(lines --debug exists /)"

flat=$(tr '\n' ' ' <"$readme" | tr -s ' ')
said='have no `debug` flag and always write their INFO lines: `getprop`, `setprop`, `modes` and'
said+=' `thread` log the same with `--debug` or without'
grep -qF "$said" <<<"$flat" ||
  fail "the README does not say which commands --debug leaves alone"
help=$("$bmsctl" help | tr '\n' ' ')
grep -qF 'always write theirs (getprop, setprop, modes, thread)' <<<"$help" ||
  fail "bmsctl help does not say which commands --debug leaves alone"
finish "--debug: the property and thread calls log the same either way, the others add their" \
  "INFO lines"
