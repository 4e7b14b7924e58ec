#!/usr/bin/env bash
# The device's toolchain for its instruction set: a second tree configured with
# cmake/aarch64-linux-gnu-clang.cmake (clang for aarch64-linux-gnu, lld, the platform's device
# flags and the arm64 ones). Debian's libc++ for arm64 cannot be had without adding that
# architecture to the machine, so the library and the platform libraries link with -nostdlib++
# (they use no compiled part of libc++) and must pass the library and toolchain checks, and every
# other file of the tree, bmsctl's and the tests' included, must compile.
#   check_aarch64_toolchain.sh SOURCE_DIR WORK_DIR GENERATOR MAKE_PROGRAM BUILD_TYPE JOBS
set -euo pipefail
source=$1
work=$2
generator=$3
make_program=$4
build_type=$5
jobs=$6
checks=$(dirname "$0")
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

rm -rf "$work"
cmake -S "$source" -B "$work" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_BUILD_TYPE="$build_type" --toolchain "$source/cmake/aarch64-linux-gnu-clang.cmake" \
  >"$work.configure.log" 2>&1 || { cat "$work.configure.log"; exit 1; }
cmake --build "$work" --target bms_platform -j "$jobs" >"$work.build.log" 2>&1 ||
  { cat "$work.build.log"; exit 1; }
lib=$work/src/libbms_platform.so
readelf -h "$lib" | grep -qE 'Machine: +AArch64' || fail "$lib is not an AArch64 file"
"$checks/check_toolchain_outputs.sh" "$lib" "$work" || fail "the toolchain check"
CC=clang "$checks/../check_library.sh" "$lib" "$source/include" "$source/src/libbms_platform.map" ||
  fail "the library check"

# Every compile command of the tree, run as it is: linking bmsctl and the tests needs libc++'s
# compiled part for arm64.
commands=$work/compile_commands.json
for part in '/tools/bmsctl/' '/tests/' '/googletest/'; do
  jq -e --arg p "$part" 'any(.[]; .file | contains($p))' "$commands" >/dev/null ||
    fail "no file under $part among the compile commands"
done
if ! jq -j '.[] | "cd \(.directory | @sh) && \(.command)\u0000"' "$commands" |
     xargs -0 -n1 -P "$jobs" sh -c >"$work.compile.log" 2>&1; then
  cat "$work.compile.log"
  fail "some file does not compile for aarch64"
fi
[ $status -eq 0 ] && echo "aarch64: the library links and passes its checks; the $(jq length "$commands") files of the tree compile"
exit $status
