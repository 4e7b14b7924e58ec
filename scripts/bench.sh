#!/usr/bin/env bash
# Builds the benchmarks of the normal build and runs them: every library call next to its
# hand-written floor and the other ways to write it, all measured in one run, then the table
# (median of 10 repetitions, spread, ratio to the floor) and whether each budget holds; then
# bmsbed_bench: how soon a bed shows its timeline's steps, and the uevents a reader there gets;
# how long scripts/chart.sh takes to draw a run of 100,000 steps (bench/chart_bench.sh); and how
# long bmsbed --generate takes to make a day at one-second resolution (bench/generate_bench.sh).
# Arguments go to bms_bench, as Google Benchmark flags:
#   scripts/bench.sh --benchmark_repetitions=20
#   scripts/bench.sh --benchmark_filter='ReadInt'
# Run it as root (or where unprivileged user namespaces are allowed) for the thermal-zone rows,
# which need a mount namespace; on a quiet machine, for figures worth comparing. Each run is
# named on standard error as it ends (its group and row), the table comes on standard output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" default >&2
cd "$root"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
build_preset default bms_bench bmsbed_bench bmsbed >&2
status=0
"$root/build/default/bench/bms_bench" "$@" || status=$?
echo
"$root/build/default/bench/bmsbed_bench" || status=$?
# The chart of a long run, a script over bmsbed and gnuplot rather than a call: timed apart.
echo
BMSBED=$root/build/default/tools/bmsbed/bmsbed "$root/bench/chart_bench.sh" || status=$?
echo
BMSBED=$root/build/default/tools/bmsbed/bmsbed "$root/bench/generate_bench.sh" --play || status=$?
exit "$status"
