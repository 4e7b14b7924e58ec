#!/usr/bin/env bash
# scripts/chart.sh on runs written for it (tests/scripts/chart/), on the battery monitor's run
# and on a bed alone: each chart is read back from its SVG alone (chart_svg.py: XML, its titles,
# one drawn series per panel, its y label and unit, its tick labels, the values it holds from
# one time to the next, a status as its words, the labelled event marks and the values set
# without an event) and compared with what the run holds; what is left out is named on standard
# error, exactly; a bad run is refused with bmsbed's own line.
#   check_chart.sh SOURCE_DIR
# BMSBED=PATH: that bmsbed, else the default build's. That the demo ends with the README's chart
# is snapshot_replay's to show (tests/bmsctl/check_snapshot_replay.sh), which runs the demo.
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../support/check.sh"
chart=$source_dir/scripts/chart.sh
read_back=$source_dir/tests/scripts/chart_svg.py
# Relative names, so that the lines naming a file are the same wherever the tree is.
cd "$source_dir/tests/scripts/chart"
export BMSBED=${BMSBED:-$source_dir/build/default/tools/bmsbed/bmsbed}

# NAME BED [TIMELINE]: the run TIMELINE (NAME.timeline; "-", none) on BED draws NAME.expected and
# says NAME.stderr.
drawn() {
  local name=$1 bed=$2 timeline=${3:-$1.timeline}
  local run=(--bed "$bed")
  [ "$timeline" = - ] || run+=(--timeline "$timeline")
  if ! "$chart" "${run[@]}" -o "$work/$name.svg" 2>"$work/$name.stderr"; then
    fail "$name: chart.sh failed:"
    cat "$work/$name.stderr" >&2
    return
  fi
  if ! python3 "$read_back" "$work/$name.svg" >"$work/$name.drawn"; then
    fail "$name: the SVG does not read back"
    return
  fi
  same "$name: what the chart draws" "$name.expected" "$work/$name.drawn"
  same "$name: what chart.sh says on standard error" "$name.stderr" "$work/$name.stderr"
}

# The demo phone with every kind of step: a set through /sys/devices and through a class link,
# a uevent, a charger removed and added back; the status in the order of its words, padded,
# and an empty one not drawn.
drawn phone ../../../examples/phone.umockdev
# A peripheral's battery (scope Device) first by name and a second battery, neither drawn; a
# zone of type BATTERY; escaped and padded values, one not a number; a charger whose first step
# is add, and one without online; a system battery without current_now.
drawn peripherals peripherals.umockdev
# No battery at all: the zone and the charger are still drawn.
drawn chargers chargers.umockdev
# The battery monitor's run: its 50 uevents within a second one mark, "50 uevents", with the
# charger going out and back among them drawn in the status, online and current panels; the
# status, each charger's current, whole tics of the capacity.
drawn monitor ../../../examples/phone.umockdev ../../../examples/battery-monitor/run.timeline
# A bed alone, a snapshot: its values as they stand, over a second.
drawn snapshot ../../../examples/phone.umockdev -

# The README's chart is the demo's run as the command draws it now.
if "$chart" --bed ../../../examples/phone.umockdev --timeline ../../../examples/phone.timeline \
  -o "$work/demo.svg" 2>"$work/demo.stderr"; then
  same "docs/demo-chart.svg is not what chart.sh draws of the demo's run now; remake it with:
  scripts/chart.sh --bed examples/phone.umockdev --timeline examples/phone.timeline \\
    -o docs/demo-chart.svg" "$source_dir/docs/demo-chart.svg" "$work/demo.svg"
else
  fail "chart.sh failed on the demo's run:"
  cat "$work/demo.stderr" >&2
fi

# The chart on standard output is the one -o writes.
"$chart" --bed chargers.umockdev --timeline chargers.timeline >"$work/stdout.svg" 2>/dev/null ||
  fail "chart.sh without -o failed"
same "the chart on standard output" "$work/chargers.svg" "$work/stdout.svg"

# Nothing to draw: exit 1 and one line saying why, and no chart.
if "$chart" --bed nothing.umockdev --timeline nothing.timeline -o "$work/nothing.svg" \
  2>"$work/nothing.stderr"; then
  fail "a run with nothing to draw was drawn"
fi
[ ! -e "$work/nothing.svg" ] || fail "a run with nothing to draw left a chart"
echo "chart.sh: nothing to draw: nothing.umockdev has no system battery, battery zone or" \
  "charger with values" >"$work/nothing.want"
same "a run with nothing to draw" "$work/nothing.want" "$work/nothing.stderr"

# A bad timeline or bed: exit 1 with bmsbed's own line, FILE:LINE and the reason, and no chart.
refused() {
  local bed=$1 timeline=$2 line=$3
  if "$chart" --bed "$bed" --timeline "$timeline" -o "$work/refused.svg" \
    2>"$work/refused.stderr"; then
    fail "chart.sh drew $timeline on $bed"
  fi
  [ ! -e "$work/refused.svg" ] || fail "chart.sh left a chart of $timeline on $bed"
  echo "$line" >"$work/refused.want"
  same "$timeline on $bed refused as bmsbed refuses it" "$work/refused.want" \
    "$work/refused.stderr"
}
refused chargers.umockdev backwards.timeline \
  "bmsbed: backwards.timeline:3: offset 0.5 is before the previous step's"
refused bad-escape.umockdev chargers.timeline "bmsbed: bad-escape.umockdev:4: unknown escape '\\q'"

# Bad usage: exit 2, naming the argument.
usage() {
  local line=$1 code=0
  shift
  "$chart" "$@" >"$work/usage.out" 2>&1 || code=$?
  if [ "$code" -ne 2 ] || ! grep -qE -- "$line" "$work/usage.out"; then
    fail "chart.sh $* exited $code, not 2 with '$line':"
    sed 's/^/    /' "$work/usage.out" >&2
  fi
}
usage "--bed is needed" --timeline chargers.timeline
usage "-o needs a FILE" --bed chargers.umockdev --timeline chargers.timeline -o
usage "unexpected argument '--speed'" --bed chargers.umockdev --speed 2
expect fail "cannot read missing.timeline" "$chart" --bed chargers.umockdev \
  --timeline missing.timeline

finish "scripts/chart.sh: four runs and a bed drawn as they hold; nothing to draw, bad runs" \
  "and bad usage refused"
