#!/usr/bin/env bash
# Builds and runs the whole test suite three times: the normal build, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the 64-bit Arm build run through
# qemu-aarch64. A single preset: scripts/test.sh asan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan aarch64)
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
