#!/usr/bin/env bash
# Builds and runs the whole test suite four times: the normal build (with the static analysis),
# the same under AddressSanitizer and UndefinedBehaviorSanitizer, the 64-bit Arm build run
# through qemu-aarch64, and under ThreadSanitizer; then the fuzz targets, each for a fixed
# number of inputs. A single preset: scripts/test.sh asan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan aarch64 tsan fuzz)
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
