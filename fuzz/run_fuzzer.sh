#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus and then on inputs of its own making, from seed 1.
# What it finds goes to a scratch directory, never into the committed corpus; an input that
# breaks the target is kept in the working directory as crash-<target>-<hash>.
#   run_fuzzer.sh FUZZER SEED_DIR [LIBFUZZER_OPTION...]
set -euo pipefail
fuzzer=$1
seeds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Not exec'd: the trap removes the scratch directory once the target is done.
"$fuzzer" -seed=1 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$PWD/crash-$(basename "$fuzzer")-" "$@" "$work" "$seeds"
