#!/usr/bin/env bash
# Installs what a build and its tests need, when it is missing: Debian packages through apt-get,
# as root. Without root (or apt-get) it names the missing packages and exits 1.
#   deps.sh [KIND...]    the build (compilers, CMake, Ninja, binutils), and for each KIND:
#     demo               gnuplot, which draws the demo's chart (bmsbed, which emulates the demo
#                        phone, is built with it)
#     chart              gnuplot, which draws scripts/chart.sh's charts
#     bmsctl             nothing more: the library and bmsctl
#     bench              the benchmarks of the normal build
#     PRESET             what that test preset's build and tests need: default, asan, tsan,
#                        aarch64, device-toolchain, system-platform, fuzz
#     test               every test preset's
#   deps.sh --list [KIND...]   prints the packages the KINDs need, one line, and installs nothing
set -euo pipefail

have() { command -v "$1" >/dev/null 2>&1; }
# installed PACKAGE: whether what this tree uses of PACKAGE is there.
installed() {
  case $1 in
    cmake | cppcheck | shellcheck | strace | jq | clang-tidy) have "$1" ;;
    ninja-build) have ninja ;;
    g++ | gcc) have "$1" ;;
    binutils) have readelf ;;
    umockdev) have umockdev-run ;;
    gnuplot-nox) have gnuplot ;;
    python3) have python3 ;;
    googletest) test -f /usr/src/googletest/CMakeLists.txt ;;
    pkg-config) have pkg-config ;;
    util-linux) have unshare ;;
    libbenchmark-dev) test -f /usr/include/benchmark/benchmark.h ;;
    g++-aarch64-linux-gnu) have aarch64-linux-gnu-g++ ;;
    qemu-user) have qemu-aarch64 ;;
    abigail-tools) have abidiff ;;
    clang) have clang++ ;;
    libclang-rt-dev) compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' ;;
    libc++-dev) compgen -G '/usr/lib/llvm-*/include/c++/v1/string' ;;
    libc++abi-dev) compgen -G '/usr/lib/llvm-*/lib/libc++abi.so' ;;
    lld) have ld.lld ;;
    blueprint-tools) have bpfmt ;;
    android-liblog-dev) test -f /usr/include/android/android/log.h ;;
    android-libcutils-dev) test -f /usr/include/android/cutils/properties.h ;;
    *) echo "deps.sh: no check for package $1" >&2; return 1 ;;
  esac >/dev/null
}

# The packages of each kind, beyond the build's own. Every test preset builds GoogleTest from its
# sources and finds the platform through pkg-config; the host ones trace system calls and replay
# snapshots under umockdev; the unsanitized ones compare the ABI. The normal build adds the
# benchmarks, the static analysis, the device platform's own headers and the chart's gnuplot and
# python3; the 64-bit Arm build its cross compiler, qemu-user and unshare (its test bed enters a
# user namespace); the device toolchain and the fuzz targets clang with their own runtimes.
suite=(googletest pkg-config)
host_suite=("${suite[@]}" strace umockdev)
packages_of() {
  case $1 in
    demo | chart) echo gnuplot-nox ;;
    bmsctl) ;;
    bench) echo libbenchmark-dev ;;
    default) echo "${host_suite[@]}" abigail-tools libbenchmark-dev clang-tidy cppcheck shellcheck \
                  android-liblog-dev android-libcutils-dev gnuplot-nox python3 ;;
    asan | tsan) echo "${host_suite[@]}" ;;
    aarch64) echo "${suite[@]}" abigail-tools g++-aarch64-linux-gnu qemu-user util-linux ;;
    device-toolchain) echo "${host_suite[@]}" abigail-tools clang libc++-dev libc++abi-dev lld \
                           blueprint-tools jq android-liblog-dev android-libcutils-dev ;;
    system-platform) echo "${host_suite[@]}" abigail-tools ;;
    fuzz) echo "${host_suite[@]}" clang libclang-rt-dev ;;
    test) for preset in default asan aarch64 tsan device-toolchain system-platform fuzz; do
            packages_of "$preset"
          done ;;
    *) echo "deps.sh: unknown kind '$1' (demo, chart, bmsctl, bench, test or a test preset)" >&2
       return 1 ;;
  esac
}

list=
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
wanted=(cmake ninja-build g++ gcc binutils)
for kind in "$@"; do
  # shellcheck disable=SC2207  # package names have no spaces
  wanted+=($(packages_of "$kind")) || exit 2
done
# shellcheck disable=SC2207
wanted=($(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++'))
if [ -n "$list" ]; then
  echo "${wanted[*]}"
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! have apt-get; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them as root (Debian): apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "deps.sh: updating the package lists" >&2
apt-get update >&2
echo "deps.sh: installing ${missing[*]}" >&2
# One line per download, unpacking and setting up, so a long install shows where it is.
apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
