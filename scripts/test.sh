#!/usr/bin/env bash
# Builds and runs the whole test suite five times: the normal build (with the static analysis),
# the same under AddressSanitizer and UndefinedBehaviorSanitizer, the 64-bit Arm build run
# through qemu-aarch64, under ThreadSanitizer, and with the device's toolchain (clang, libc++,
# lld and the platform's device flags); then the fuzz targets, each for a fixed number of
# inputs. A single preset: scripts/test.sh asan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan aarch64 tsan device-toolchain fuzz)
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
