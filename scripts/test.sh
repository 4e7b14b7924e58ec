#!/usr/bin/env bash
# Builds and runs the whole test suite twice: the normal build, then the same under
# AddressSanitizer and UndefinedBehaviorSanitizer. A single preset: scripts/test.sh asan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan)
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
