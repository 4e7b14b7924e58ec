#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 300), or only the targets named.
# A target keeps what it finds in build/fuzz/corpus/<target>, which starts from the seeds in
# fuzz/corpus/<target>, so a later run goes on from there. An input that breaks a target is kept
# as build/fuzz/crash-<target>-<hash>; replay it with build/fuzz/fuzz/<target> FILE.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
scripts/deps.sh fuzz

seconds=300
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ls fuzz/corpus)
fi
build_preset fuzz

status=0
for target in "${targets[@]}"; do
  echo "=== $target for ${seconds}s ==="
  mkdir -p "build/fuzz/corpus/$target"
  (cd build/fuzz && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "fuzz/$target" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="crash-$target-" "corpus/$target" "../../fuzz/corpus/$target") ||
    status=1
done
exit $status
