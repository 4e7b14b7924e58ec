#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds a user's program against it twice, with
# find_package and with pkg-config, after moving the prefix (the package must be relocatable).
# CFLAGS, when given, are those the build was made with that a user's program needs too (a
# sanitizer's runtime must come first in the program). PLATFORM_LIBDIRS, given for a build that
# took its platform libraries from the system (BMS_PLATFORM=system), are where those are, as a
# colon-separated list: nothing of them may be installed, and the user's program is linked
# (-rpath-link) and run (LD_LIBRARY_PATH) with them, as with the system's own.
#   check_install.sh BUILD_DIR SOURCE_DIR [CFLAGS [PLATFORM_LIBDIRS]]
set -euo pipefail
build=$1
source=$2
cflags=${3:-}
platform_libdirs=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
prefix=$work/moved

ldflags=""
if [ -n "$platform_libdirs" ]; then
  # The library's headers are all under bms/.
  installed=$(find "$prefix" \( -name 'liblog.so*' -o -name 'libcutils.so*' \
                  -o -name 'libsafestr.so*' -o -name 'libplovex.so*' \) -print
              find "$prefix"/include -mindepth 1 -maxdepth 1 ! -name bms -print)
  if [ -n "$installed" ]; then
    echo "the system's platform was installed with the library:" "$installed"
    exit 1
  fi
  ldflags="-Wl,-rpath-link,$platform_libdirs"
  export LD_LIBRARY_PATH=$platform_libdirs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi

cmake -S "$source" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

pcdir=$(dirname "$(find "$prefix" -name bms_platform.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs bms_platform)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir bms_platform)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror $cflags "$source/consumer.c" $flags -Wl,-rpath,"$libdir" \
  $ldflags -o "$work/pc-consumer"
"$work/pc-consumer"
