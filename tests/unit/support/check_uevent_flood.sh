#!/usr/bin/env bash
# The suite's tests that receive device events pass while the machine's kernel announces a
# device hundreds of times a second, as another run on the machine may make it:
#   check_uevent_flood.sh BMSCTL [EMULATOR...] -- TEST FILTER [TEST FILTER...]
# Each TEST (a GoogleTest binary) runs its tests of FILTER at once, all while a process of
# this check writes "change" to the null device's uevent attribute. Those tests receive in a
# network namespace of their own, which no machine event reaches: a socket in the machine's
# namespace, bmsctl uevent's, gets the flood meanwhile, which shows it came. Only root can make
# the kernel announce a device, so for another user the check is skipped.
set -euo pipefail
bmsctl=$1
shift
emulator=()
while [ "$1" != -- ]; do
  emulator+=("$1")
  shift
done
shift
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
null=/sys/devices/virtual/mem/null/uevent

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root may write $null to make the machine's kernel announce a device"
  exit 77
fi
if ! printf change 2>/dev/null >"$null"; then
  echo "skipped: the kernel refuses the write to $null here"
  exit 77
fi

# The flood: five announcements, then a hundredth of a second's pause, until told to stop, the
# check is gone or two minutes have passed; how many it made and in how many milliseconds, in
# $work/flood.
flood() {
  local count=0 start
  start=$(date +%s%N)
  while [ ! -e "$work/stop" ] && kill -0 $$ 2>/dev/null && [ "$SECONDS" -lt 120 ]; do
    for _ in 1 2 3 4 5; do
      printf change >"$null"
    done
    count=$((count + 5))
    sleep 0.01
  done
  echo "$count $((($(date +%s%N) - start) / 1000000))" >"$work/flood"
}
flood &
flooder=$!
trap 'touch "$work/stop"; wait "$flooder"; rm -rf "$work"' EXIT

# In the machine's namespace, the flood arrives: 100 of its events within 5 s.
if ! ${emulator[@]+"${emulator[@]}"} "$bmsctl" uevent 100 5000 >"$work/machine.out" 2>&1; then
  fail "bmsctl uevent in the machine's network namespace did not get 100 events of the flood" \
    "in 5 s: $(tail -n 3 "$work/machine.out")"
fi

runs=()
while [ $# -ge 2 ]; do
  run=$work/run${#runs[@]}
  ${emulator[@]+"${emulator[@]}"} "$1" --gtest_filter="$2" >"$run" 2>&1 &
  runs+=("$!:$run:$(basename "$1") $2")
  shift 2
done
unproven=
for entry in "${runs[@]}"; do
  pid=${entry%%:*}
  rest=${entry#*:}
  run=${rest%%:*}
  what=${rest#*:}
  if ! wait "$pid"; then
    fail "$what failed under the flood:"
    grep -E -B2 -A8 'Failure|FAILED' "$run" >&2 || tail -n 40 "$run" >&2
  fi
  # What skips here says why: the first line of its reason.
  reasons=$(grep -A1 ': Skipped$' "$run" | grep -vE ': Skipped$|^--$' | sort -u || true)
  if [ -n "$reasons" ]; then
    printf '%s\n' "$reasons" | sed "s|^|$what: skipped: |"
  fi
  if ! grep -qE '^\[  PASSED  \] [1-9]' "$run"; then
    unproven+="$what: no test passed; "
  fi
done
touch "$work/stop"
wait "$flooder"
read -r count ms <"$work/flood"
echo "the flood: $count announcements in $ms ms"
if [ "$status" -eq 0 ] && [ -n "$unproven" ]; then
  echo "skipped: the flood proves nothing where the tests do not run: $unproven"
  exit 77
fi
# Hundreds a second, or the flood proves little.
if [ $((count * 1000)) -lt $((200 * ms)) ]; then
  fail "the flood made fewer than 200 announcements a second"
fi
finish "the suite's device event tests passed under $((count * 1000 / ms)) machine events a second"
