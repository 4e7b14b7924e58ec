#!/usr/bin/env bash
# The scripts' promises that a test can hold them to, without building anything:
# - scripts/test.sh refuses at once a preset that has no tests, and one that does not exist;
# - scripts/deps.sh takes every test preset, and each needs only its own packages;
# - every test preset builds in build/PRESET, where test.sh reads its log, and the README
#   names it among the presets to run;
# - without apt-get (or root) it names what is missing and how to install it, with no sudo.
#   check_scripts.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=../../support/check.sh
. "$(dirname "$0")/../../support/check.sh"
deps=$source_dir/scripts/deps.sh

expect fail "^test\.sh: preset 'bmsctl' builds without tests" "$source_dir/scripts/test.sh" bmsctl
grep -q '^=== preset' "$work/expect.out" && fail "test.sh bmsctl started a preset"
expect fail "^test\.sh: no preset 'nonesuch'" "$source_dir/scripts/test.sh" nonesuch

# has KIND PACKAGE: whether deps.sh lists PACKAGE for KIND.
has() { "$deps" --list "$1" | tr ' ' '\n' | grep -qxF "$2"; }
mapfile -t presets < <(cd "$source_dir" && ctest --list-presets | sed -n 's/^ *"\(.*\)".*/\1/p')
[ ${#presets[@]} -gt 0 ] || fail "no test presets listed"
for preset in "${presets[@]}"; do
  "$deps" --list "$preset" >/dev/null || fail "deps.sh does not know the test preset $preset"
  has "$preset" googletest || fail "deps.sh: $preset has tests but no googletest"
done
# test.sh reads each preset's test log from build/PRESET; the README names each preset to run.
iterating=$(awk '/^While iterating, run one preset/ {on = 1} on && /^$/ {exit} on' \
              "$source_dir/README.md")
for preset in "${presets[@]}"; do
  grep -qF "\"binaryDir\": \"\${sourceDir}/build/$preset\"" "$source_dir/CMakePresets.json" ||
    fail "the test preset $preset does not build in build/$preset"
  grep -qE "\`(scripts/test\.sh )?$preset\`" <<<"$iterating" ||
    fail "the README's presets to run leave out $preset"
done
for other in qemu-user g++-aarch64-linux-gnu clang libclang-rt-dev lld; do
  has default "$other" && fail "deps.sh: the default preset needs $other"
done
has aarch64 qemu-user || fail "deps.sh: the aarch64 preset without qemu-user"
has fuzz libclang-rt-dev || fail "deps.sh: the fuzz preset without libclang-rt-dev"
has bmsctl googletest && fail "deps.sh: bmsctl, which has no tests, needs googletest"
expect fail "unknown kind 'nonesuch'" "$deps" nonesuch

# A PATH with what deps.sh itself runs and the rest of the build, but neither ninja nor apt-get.
mkdir "$work/bin"
for tool in bash env awk id cmake g++ gcc readelf; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
expect fail "^missing packages: ninja-build$" env PATH="$work/bin" bash "$deps"
grep -qxF "install them as root (Debian): apt-get install ninja-build" "$work/expect.out" ||
  fail "no hint to install ninja-build"
grep -q sudo "$work/expect.out" && fail "the hint assumes sudo"
finish "test.sh and deps.sh keep their word"
