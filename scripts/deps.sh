#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: Debian packages through apt-get,
# as root. Says what to install when it cannot. Used by scripts/bmsctl.sh, scripts/test.sh and
# scripts/bench.sh.
#   deps.sh          the build: compilers, CMake, Ninja, binutils
#   deps.sh demo     the build and umockdev, which emulates the demo phone
#   deps.sh test     the build and the test suite's needs, the 64-bit Arm run, the benchmarks,
#                    the fuzz targets, the device toolchain and the static analysis included
#   deps.sh fuzz     the build and the fuzz targets' compiler and libFuzzer
set -euo pipefail

missing=()
need() {  # need PACKAGE TEST...: PACKAGE is missing when the test fails
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
have() { command -v "$1"; }
# The fuzz targets are built with clang and its libFuzzer and sanitizer runtimes.
need_fuzz() {
  need clang have clang++
  need libclang-rt-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a'
}

need cmake have cmake
need ninja-build have ninja
need g++ have g++
need gcc have gcc
need binutils have readelf
case "${1:-}" in
  demo)
    need umockdev have umockdev-run
    ;;
  test)
    need googletest test -f /usr/src/googletest/CMakeLists.txt
    need pkg-config have pkg-config
    # The test bed of the thermal-zone and diagnostic tests enters a user namespace with unshare
    # where the tests run under qemu-user.
    need util-linux have unshare
    # The benchmarks, built by the normal build, and the system-call check's tracer.
    need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
    need strace have strace
    # bmsctl's snapshots are replayed under umockdev, as the demo runs.
    need umockdev have umockdev-run
    # The 64-bit Arm build, its emulator and the ABI tools.
    need g++-aarch64-linux-gnu have aarch64-linux-gnu-g++
    need qemu-user have qemu-aarch64
    need abigail-tools have abidiff
    need_fuzz
    # The device-toolchain build: libc++ and lld for clang, and the platform's Blueprint formatter.
    need libc++-dev sh -c 'ls /usr/lib/llvm-*/include/c++/v1/string'
    need libc++abi-dev sh -c 'ls /usr/lib/llvm-*/lib/libc++abi.so'
    need lld have ld.lld
    need blueprint-tools have bpfmt
    # The device-toolchain checks read the compile commands.
    need jq have jq
    need clang-tidy have clang-tidy
    need cppcheck have cppcheck
    need shellcheck have shellcheck
    # The device platform's own headers, which the library's sources must also compile against.
    need android-liblog-dev test -f /usr/include/android/android/log.h
    need android-libcutils-dev test -f /usr/include/android/cutils/properties.h
    ;;
  fuzz)
    need_fuzz
    ;;
esac

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! have apt-get >/dev/null; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
