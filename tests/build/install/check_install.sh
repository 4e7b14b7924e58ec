#!/usr/bin/env bash
# Installs a build the ways a user does, moves each installed tree (the package must be
# relocatable), builds a user's program against it with find_package and with pkg-config, and
# runs it and the installed bmsctl. The layouts:
#   whole   every component in one prefix, and nothing on the loader's path.
#   split   (host builds) the library and bmsctl in one prefix, the platform in another, found
#           through its package, and again as a system's libraries (find_library) without it.
#           At run time the platform is on the loader's path, as a system's is: the library's
#           run path names only its own directory, and a program's does not reach the
#           libraries that the library needs.
#   system  (BMS_PLATFORM=system) the library and bmsctl; the platform stays where the build
#           found it, in PLATFORM_LIBDIRS (colon-separated), with no package of ours.
# Every prefix holds exactly the files of its components. In the host layouts, a program that
# takes the library's lines through its own logger and uses a host control of the property store
# is built with pkg-config alone and must print exactly its lines, and the battery monitor
# (examples/battery-monitor/) builds with find_package and with pkg-config and starts; and a
# prefix with the library alone is refused by find_package and by pkg-config, each naming the
# platform libraries it lacks. CFLAGS, when given, are those the build was made with that a
# user's program needs too (a sanitizer's runtime must come first in the program).
#   check_install.sh BUILD_DIR CONSUMER_DIR [CFLAGS [PLATFORM_LIBDIRS]]
set -euo pipefail
build=$1
source=$2
cflags=${3:-}
system_libdirs=${4:-}
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
project=$(cache CMAKE_HOME_DIRECTORY)
# The user's programs are built as the build was.
compiler=$(cache CMAKE_C_COMPILER)
generator=(-G "$(cache CMAKE_GENERATOR)" -DCMAKE_MAKE_PROGRAM="$(cache CMAKE_MAKE_PROGRAM)"
           -DCMAKE_C_COMPILER="$compiler")
libdir=$(cache CMAKE_INSTALL_LIBDIR)
bindir=$(cache CMAKE_INSTALL_BINDIR)
includedir=$(cache CMAKE_INSTALL_INCLUDEDIR)
version=$(cache CMAKE_PROJECT_VERSION)
platform_libs=(log safestr cutils plovex)

# install_layout NAME COMPONENT...: the components installed into one prefix, which is then
# moved to $work/NAME; "all" is a plain install.
install_layout() {
  local name=$1
  shift
  for component in "$@"; do
    if [ "$component" = all ]; then
      cmake --install "$build" --prefix "$work/installing" >/dev/null
    else
      cmake --install "$build" --component "$component" --prefix "$work/installing" >/dev/null
    fi
  done
  mv "$work/installing" "$work/$name"
}

# manifest COMPONENT...: the files those components install, sorted, with the build type in
# an exported file's name written as CONFIG.
manifest() {
  for component in "$@"; do
    case $component in
      library)
        (cd "$project/include" && find bms -type f) | sed "s|^|$includedir/|"
        printf '%s\n' "$libdir/libbms_platform.so" "$libdir/libbms_platform.so.${version%%.*}" \
          "$libdir/libbms_platform.so.$version" "$libdir/pkgconfig/bms_platform.pc"
        printf "$libdir/cmake/bms_platform/%s\n" bms_platformConfig.cmake \
          bms_platformConfigVersion.cmake bms_platform_targets.cmake \
          bms_platform_targets-CONFIG.cmake
        ;;
      platform)
        for lib in "${platform_libs[@]}"; do
          (cd "$project/platform/$lib/include" && find . -type f) | sed "s|^\./|$includedir/|"
          printf '%s\n' "$libdir/lib$lib.so" "$libdir/pkgconfig/lib$lib.pc"
        done
        printf "$libdir/cmake/bms_platform_platform/%s\n" bms_platform_platformConfig.cmake \
          bms_platform_platformConfig-CONFIG.cmake bms_platform_platformConfigVersion.cmake
        ;;
      tools)
        printf "$bindir/%s\n" bmsctl bmsbed
        ;;
    esac
  done | sort
}
expect_files() {  # expect_files PREFIX COMPONENT...
  local prefix=$1
  shift
  local listing
  listing=$(cd "$prefix" && find . ! -type d | sed 's|^\./||; s|-[a-z]*\.cmake$|-CONFIG.cmake|' |
            sort)
  if ! diff -u <(manifest "$@") - <<<"$listing" >"$work/manifest.diff"; then
    fail "$(basename "$prefix") does not hold exactly the files of $*:"
    cat "$work/manifest.diff" >&2
  fi
}

# run LIBDIR PROGRAM ARGS...: PROGRAM with LIBDIR, if any, as the only loader path.
run() {
  local dirs=$1
  shift
  if [ -n "$dirs" ]; then
    LD_LIBRARY_PATH=$dirs "$@"
  else
    env -u LD_LIBRARY_PATH "$@"
  fi
}

# pc_build PKG_CONFIG_PATH PLATFORM_LIBDIR OUTPUT SOURCE MODULE...: a C program built with
# what pkg-config says of the modules, and run paths to their libraries; the linker is told
# where a platform that is not beside the library is.
pc_build() {
  local pc_path=$1 platform_dir=$2 output=$3 program=$4
  shift 4
  local flags module args=()
  flags=$(PKG_CONFIG_PATH=$pc_path pkg-config --cflags --libs "$@") || return 1
  for module in "$@"; do
    args+=("-Wl,-rpath,$(PKG_CONFIG_PATH=$pc_path pkg-config --variable=libdir "$module")")
  done
  [ -n "$platform_dir" ] && args+=("-Wl,-rpath-link,$platform_dir")
  # shellcheck disable=SC2086
  "$compiler" -std=c11 -pedantic -Wall -Wextra -Werror $cflags "$program" $flags "${args[@]}" \
    -o "$output" >"$output.log" 2>&1 || { cat "$output.log"; return 1; }
}

expected_logger_output='log 4 bms_property: set property ro.consumer.boot=first
first set: 1
second set: 0
log 4 bms_property: set property ro.consumer.boot=second
set after reset: 1
log 4 bms_property: get property ro.consumer.boot=second len=92
get: 1'

# use NAME BIN_PREFIX CMAKE_PREFIX_PATH CMAKE_LIBRARY_PATH PKG_CONFIG_PATH PLATFORM_LIBDIR
#     [logger]: the user's programs built against one layout and run, and its bmsctl run.
# PLATFORM_LIBDIR is where the platform libraries are when they are not beside the library: on
# the loader's path for every run. Without a PKG_CONFIG_PATH only the find_package build is
# made; with "logger", the program over the platform's own pkg-config files too.
use() {
  local name=$1 bin_prefix=$2 prefix_path=$3 library_path=$4 pc_path=$5 platform_dir=$6
  local logger=${7:-}
  local out=$work/$name-programs
  mkdir -p "$out"
  if ! { cmake -S "$source" -B "$out/cmake" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix_path" \
           -DCMAKE_LIBRARY_PATH="$library_path" -DCMAKE_C_FLAGS="$cflags" &&
         cmake --build "$out/cmake"; } >"$out/cmake.log" 2>&1; then
    fail "$name: the find_package build failed:"$'\n'"$(tail -n 30 "$out/cmake.log")"
  elif [ "$(run "$platform_dir" "$out/cmake/consumer")" != "consumer: ok" ]; then
    fail "$name: the find_package build did not run"
  fi

  if [ -n "$pc_path" ]; then
    if ! pc_build "$pc_path" "$platform_dir" "$out/pc-consumer" "$source/consumer.c" \
           bms_platform; then
      fail "$name: the pkg-config build failed"
    elif [ "$(run "$platform_dir" "$out/pc-consumer")" != "consumer: ok" ]; then
      fail "$name: the pkg-config build did not run"
    fi
  fi

  # The library's lines reach the program's own logger and nothing reaches the default one,
  # which writes to standard error; the host control lets a write-once property be set again.
  if [ "$logger" = logger ]; then
    local printed
    if ! pc_build "$pc_path" "$platform_dir" "$out/logger-consumer" "$source/logger_consumer.c" \
           bms_platform liblog libcutils; then
      fail "$name: the pkg-config build of the logger program failed"
    elif ! printed=$(run "$platform_dir" env -u BMS_PROPERTY_FILE "$out/logger-consumer" \
                       2>"$out/logger.err"); then
      fail "$name: the logger program failed: $(cat "$out/logger.err")"
    elif [ -s "$out/logger.err" ]; then
      fail "$name: the logger program wrote to standard error: $(cat "$out/logger.err")"
    elif [ "$printed" != "$expected_logger_output" ]; then
      fail "$name: the logger program printed:"$'\n'"$printed"
    fi
  fi

  # The battery monitor, a service's loop, over the library and libcutils alone: built as its
  # README says, with find_package and with pkg-config, and started far enough to print its
  # usage (a run reads the device's paths, which are this machine's here).
  if [ "$logger" = logger ]; then
    local monitor=$project/examples/battery-monitor
    if ! { cmake -S "$monitor" -B "$out/monitor" "${generator[@]}" \
             -DCMAKE_PREFIX_PATH="$prefix_path" -DCMAKE_C_FLAGS="$cflags" &&
           cmake --build "$out/monitor"; } >"$out/monitor.log" 2>&1; then
      fail "$name: the monitor's find_package build failed:"$'\n'"$(tail -n 30 "$out/monitor.log")"
    elif ! pc_build "$pc_path" "$platform_dir" "$out/pc-monitor" "$monitor/battery_monitor.c" \
             bms_platform libcutils; then
      fail "$name: the monitor's pkg-config build failed"
    else
      for program in "$out/monitor/battery_monitor" "$out/pc-monitor"; do
        run "$platform_dir" "$program" --help | head -n 1 | grep -q '^usage: battery_monitor ' ||
          fail "$name: $program did not start"
      done
    fi
  fi

  local file=$source/consumer.c said
  if ! said=$(run "$platform_dir" "$bin_prefix/$bindir/bmsctl" --debug exists "$file" 2>&1); then
    fail "$name: bmsctl failed: $said"
  elif [ "$(sed -E 's/^I\/bms_file\( *[0-9]+\)/I\/bms_file(PID)/' <<<"$said")" != \
         "I/bms_file(PID): check file $file exist, ret=1" ]; then
    fail "$name: bmsctl said: $said"
  fi
}

if [ -n "$system_libdirs" ]; then
  install_layout system all
  expect_files "$work/system" library tools
  use system "$work/system" "$work/system" "${system_libdirs//:/;}" \
    "$work/system/$libdir/pkgconfig" "$system_libdirs"
  finish "the package installs, moves and serves a user's build: the system layout"
fi

install_layout whole all
expect_files "$work/whole" library platform tools
use whole "$work/whole" "$work/whole" "" "$work/whole/$libdir/pkgconfig" "" logger

install_layout split-library library tools
install_layout split-platform platform
expect_files "$work/split-library" library tools
expect_files "$work/split-platform" platform
lib_prefix=$work/split-library
platform_prefix=$work/split-platform
use split "$lib_prefix" "$lib_prefix;$platform_prefix" "" \
  "$lib_prefix/$libdir/pkgconfig:$platform_prefix/$libdir/pkgconfig" "$platform_prefix/$libdir" \
  logger
use split-system "$lib_prefix" "$lib_prefix" "$platform_prefix/$libdir" "" \
  "$platform_prefix/$libdir"

# The library alone: nothing of this machine may stand in for the platform.
log=$work/refused-find-package.log
if cmake -S "$source" -B "$work/refused" "${generator[@]}" -DCMAKE_PREFIX_PATH="$lib_prefix" \
     -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF \
     >"$log" 2>&1; then
  fail "find_package took a prefix without the platform"
elif ! tr -s ' \n' ' ' <"$log" |
       grep -qF "nor these were found: liblog.so, libsafestr.so, libcutils.so, libplovex.so."; then
  fail "find_package refused the library alone without naming the platform libraries:"
  cat "$log"
fi
# What a build asks pkg-config first, and the flags: both refused.
export PKG_CONFIG_PATH=$lib_prefix/$libdir/pkgconfig PKG_CONFIG_LIBDIR=$work/none
pkg-config --exists bms_platform && fail "pkg-config --exists took a prefix without the platform"
said=$(pkg-config --cflags --libs bms_platform 2>&1) &&
  fail "pkg-config took a prefix without the platform: $said"
for lib in "${platform_libs[@]}"; do
  grep -qF "Package 'lib$lib', required by 'bms_platform', not found" <<<"$said" ||
    fail "pkg-config did not name lib$lib as missing: $said"
done

# docs/install.md's row of the tools names each file they install.
row=$(grep '^| `tools` |' "$project/docs/install.md") || fail "no tools row in docs/install.md"
while read -r file; do
  grep -qF "\`$file\`" <<<"$row" || fail "docs/install.md's tools row does not name $file"
done < <(manifest tools)
finish "the package installs, moves and serves a user's build: the whole and split layouts"
