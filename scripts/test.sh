#!/usr/bin/env bash
# Builds and runs the whole test suite once per test preset: the normal build (with the static
# analysis), the same under AddressSanitizer and UndefinedBehaviorSanitizer, the 64-bit Arm build
# with the device's toolchain (clang, libc++, lld and the platform's device flags) run through
# qemu-aarch64, under ThreadSanitizer, and with the device's toolchain on x86_64; then the fuzz
# targets, each for a fixed number of inputs. Each preset needs only its own packages
# (scripts/deps.sh). A few presets:
#   scripts/test.sh asan tsan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# The test presets, in the order CMakePresets.json gives them; a name that is not one is refused
# before anything is built.
mapfile -t known < <(ctest --list-presets | sed -n 's/^ *"\(.*\)".*/\1/p')
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=("${known[@]}")
for preset in "${presets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$preset"; then
    if cmake --list-presets=build | grep -qF "\"$preset\""; then
      echo "test.sh: preset '$preset' builds without tests; build it with:" \
           "cmake --preset $preset && cmake --build --preset $preset" >&2
    else
      echo "test.sh: no preset '$preset'" >&2
    fi
    echo "test.sh: the test presets are: ${known[*]}" >&2
    exit 2
  fi
done
scripts/deps.sh "${presets[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
