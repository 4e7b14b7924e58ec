#!/usr/bin/env bash
# Installs what a build and its tests need, when it is missing: Debian packages through apt-get,
# as root. Without root (or apt-get) it names the missing packages and exits 1.
#   deps.sh [KIND...]    the build (compilers, CMake, Ninja, binutils), and for each KIND:
#     demo               gnuplot, which draws the demo's chart, and libfuse3 for bmsbed, which
#                        emulates the demo phone and is built with it
#     chart              gnuplot, which draws scripts/chart.sh's charts, and libfuse3 for the
#                        bmsbed it builds
#     bmsctl             libfuse3, for bmsbed, built beside the library and bmsctl
#     bench              the benchmarks of the normal build
#     PRESET             what that test preset's build and tests need: default, asan, tsan,
#                        aarch64, device-toolchain, system-platform, fuzz
#     test               every test preset's
#   deps.sh --list [KIND...]   prints the packages the KINDs need, one line, and installs nothing
# For aarch64 (and test) it also fetches Debian's arm64 libc++, libc++abi and libunwind with
# apt-get download and unpacks them into build/arm64-libc++, installing nothing of them: they
# would take the paths of the amd64 ones, which the device-toolchain preset uses. The arm64
# package lists are kept in a private apt state there, which needs no root.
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
    libc6-dev-arm64-cross) test -f /usr/aarch64-linux-gnu/lib/crt1.o ;;
    libgcc-12-dev-arm64-cross) compgen -G '/usr/lib/gcc-cross/aarch64-linux-gnu/*/crtbegin.o' ;;
    llvm) have llvm-objcopy ;;
    libfuse3-dev) test -f /usr/include/fuse3/fuse_lowlevel.h ;;
    fuse3) have fusermount3 ;;
    *) echo "deps.sh: no check for package $1" >&2; return 1 ;;
  esac >/dev/null
}

# The packages of each kind, beyond the build's own. Every test preset builds GoogleTest from its
# sources and finds the platform through pkg-config; the host ones trace system calls and replay
# snapshots under umockdev; the unsanitized ones compare the ABI. The normal build adds the
# benchmarks, the static analysis, the device platform's own headers and the chart's gnuplot and
# python3; the 64-bit Arm build clang, lld and libc++'s headers over the aarch64 C library and
# start files, llvm-objcopy for the arm64 archives, jq for its flags check, qemu-user and unshare
# (its test bed enters a user namespace); the device toolchain and the fuzz targets clang with
# their own runtimes. A host build's bmsbed serves its bed through libfuse3 (a cross build's
# makes it of tmpfs files); the fuzz build has no bmsbed.
suite=(googletest pkg-config)
bed=(pkg-config libfuse3-dev fuse3)
host_suite=("${suite[@]}" strace umockdev)
packages_of() {
  case $1 in
    demo | chart) echo gnuplot-nox "${bed[@]}" ;;
    bmsctl) echo "${bed[@]}" ;;
    bench) echo libbenchmark-dev ;;
    default) echo "${host_suite[@]}" "${bed[@]}" abigail-tools libbenchmark-dev clang-tidy \
                  cppcheck shellcheck android-liblog-dev android-libcutils-dev gnuplot-nox \
                  python3 ;;
    asan | tsan) echo "${host_suite[@]}" "${bed[@]}" ;;
    aarch64) echo "${suite[@]}" abigail-tools clang lld libc++-dev llvm jq libc6-dev-arm64-cross \
                  libgcc-12-dev-arm64-cross qemu-user util-linux ;;
    device-toolchain) echo "${host_suite[@]}" "${bed[@]}" abigail-tools clang libc++-dev \
                           libc++abi-dev lld blueprint-tools jq android-liblog-dev \
                           android-libcutils-dev ;;
    system-platform) echo "${host_suite[@]}" "${bed[@]}" abigail-tools ;;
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

# Debian's arm64 libc++ of clang 14's release, the device toolchain's, at the version of the amd64
# libc++-14-dev where that is installed: clang compiles with the amd64 package's headers, the same
# files as the arm64 one's. A stamp records what was unpacked, so a second run does nothing.
llvm=14
arm64_dir=$(cd "$(dirname "$0")/.." && pwd)/build/arm64-libc++
arm64_packages=("libc++1-$llvm" "libc++-$llvm-dev" "libc++abi1-$llvm" "libc++abi-$llvm-dev"
                "libunwind-$llvm" "libunwind-$llvm-dev")
apt_arm64=(-o "Dir::State=$arm64_dir/apt" -o "Dir::State::status=$arm64_dir/apt/status"
           -o "Dir::Cache=$arm64_dir/apt/cache" -o APT::Architecture=arm64
           -o APT::Architectures=arm64 -o Acquire::Languages=none
           -o "APT::Sandbox::User=$(id -un)")
# download_arm64 PACKAGE...: the packages' arm64 lists into the private state, then the
# packages, unpacked into the folder.
download_arm64() {
  local deb
  rm -rf "$arm64_dir" || return 1
  mkdir -p "$arm64_dir/apt/lists/partial" "$arm64_dir/apt/cache/archives/partial" || return 1
  touch "$arm64_dir/apt/status" || return 1
  apt-get -q "${apt_arm64[@]}" update >&2 || return 1
  (cd "$arm64_dir/apt" && apt-get -q "${apt_arm64[@]}" download "$@" >&2) || return 1
  for deb in "$arm64_dir"/apt/*.deb; do
    dpkg-deb -x "$deb" "$arm64_dir" || return 1
  done
}
fetch_arm64() {
  local version want archive
  version=$(dpkg-query -W -f='${Version}' "libc++-$llvm-dev" 2>/dev/null || true)
  want=("${arm64_packages[@]}")
  [ -n "$version" ] && want=("${want[@]/%/=$version}")
  [ "$(cat "$arm64_dir/unpacked" 2>/dev/null)" = "${want[*]}" ] && return 0
  echo "deps.sh: fetching Debian's arm64 ${want[*]} into $arm64_dir (unpacked, not installed)" >&2
  if ! have apt-get || ! have dpkg-deb || ! download_arm64 "${want[@]}"; then
    local dir=$arm64_dir
    echo "deps.sh: could not fetch them; by hand (no root needed):" >&2
    echo "  mkdir -p $dir/apt/lists/partial $dir/apt/cache/archives/partial" >&2
    echo "  touch $dir/apt/status && apt-get ${apt_arm64[*]} update" >&2
    echo "  cd $dir/apt && apt-get ${apt_arm64[*]} download ${want[*]}" >&2
    echo "  for deb in $dir/apt/*.deb; do dpkg-deb -x \"\$deb\" $dir; done" >&2
    echo "  for a in $dir/usr/lib/llvm-$llvm/lib/{libc++,libc++abi,libunwind}.a; do" \
         "llvm-objcopy --remove-section=.llvm_addrsig \"\$a\"; done" >&2
    echo "  echo '${want[*]}' >$dir/unpacked" >&2
    exit 1
  fi
  # Debian strips the archives with a tool that leaves each object's address-significance table
  # pointing at no symbol table; lld ignores such a table with a warning, which the device's
  # --fatal-warnings makes an error. Without the tables the link is the same, and quiet.
  for archive in "$arm64_dir/usr/lib/llvm-$llvm/lib/"{libc++,libc++abi,libunwind}.a; do
    llvm-objcopy --remove-section=.llvm_addrsig "$archive"
  done
  echo "${want[*]}" >"$arm64_dir/unpacked"
}
# The kinds whose build links it.
arm64=
for kind in "$@"; do
  case $kind in aarch64 | test) arm64=1 ;; esac
done

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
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
fi
[ -z "$arm64" ] || fetch_arm64
