#!/usr/bin/env bash
# The device's toolchain for its instruction set: a second tree configured with
# cmake/aarch64-linux-gnu-clang.cmake (clang for aarch64-linux-gnu, lld, the platform's device
# flags and the arm64 ones). Debian's libc++ for arm64 cannot be had without adding that
# architecture to the machine, so the library and the platform libraries link with -nostdlib++
# (they use no compiled part of libc++) and must pass the library and toolchain checks, and every
# other file of the tree, bmsctl's and the tests' included, must compile.
#   check_aarch64_toolchain.sh SOURCE_DIR TREE GENERATOR MAKE_PROGRAM BUILD_TYPE JOBS
set -euo pipefail
source=$1
tree=$2
generator=$3
make_program=$4
build_type=$5
build_jobs=$6
checks=$(dirname "$0")
# shellcheck source=../../support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# run LOG COMMAND...: runs COMMAND with its output in LOG, and stops the check with that output
# when it fails.
run() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$*"
    exit 1
  fi
}
rm -rf "$tree"
run "$tree.configure.log" cmake -S "$source" -B "$tree" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_BUILD_TYPE="$build_type" \
  --toolchain "$source/cmake/aarch64-linux-gnu-clang.cmake"
run "$tree.build.log" cmake --build "$tree" --target bms_platform -j "$build_jobs"
lib=$tree/src/libbms_platform.so
readelf -h "$lib" | grep -qE 'Machine: +AArch64' || fail "$lib is not an AArch64 file"
"$checks/check_toolchain_outputs.sh" "$lib" "$tree" || fail "the toolchain check"
CC=clang "$checks/../library/check_library.sh" "$lib" "$source/include" \
  "$source/src/libbms_platform.map" || fail "the library check"

# Every compile command of the tree, run as it is: linking bmsctl and the tests needs libc++'s
# compiled part for arm64.
commands=$tree/compile_commands.json
for part in '/tools/bmsctl/' '/tests/' '/googletest/'; do
  jq -e --arg p "$part" 'any(.[]; .file | contains($p))' "$commands" >/dev/null ||
    fail "no file under $part among the compile commands"
done
if ! jq -j '.[] | "cd \(.directory | @sh) && \(.command)\u0000"' "$commands" |
     xargs -0 -n1 -P "$build_jobs" sh -c >"$tree.compile.log" 2>&1; then
  cat "$tree.compile.log" >&2
  fail "some file does not compile for aarch64"
fi
finish "aarch64: the library links and passes its checks;" \
  "the $(jq length "$commands") files of the tree compile"
