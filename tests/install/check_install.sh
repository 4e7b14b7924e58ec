#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds a user's program against it twice, with
# find_package and with pkg-config, after moving the prefix (the package must be relocatable).
# CFLAGS, when given, are those the build was made with that a user's program needs too (a
# sanitizer's runtime must come first in the program).
#   check_install.sh BUILD_DIR SOURCE_DIR [CFLAGS]
set -euo pipefail
build=$1
source=$2
cflags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
prefix=$work/moved

cmake -S "$source" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

pcdir=$(dirname "$(find "$prefix" -name bms_platform.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs bms_platform)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir bms_platform)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Werror $cflags "$source/consumer.c" $flags -Wl,-rpath,"$libdir" \
  -o "$work/pc-consumer"
"$work/pc-consumer"
