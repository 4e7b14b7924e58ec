#!/usr/bin/env bash
# The Android.bp check itself: each kind of drift from the CMake build must fail it, and the same
# file laid out differently (one line, other spacing, no comments) must still pass.
#   check_android_bp_test.sh CHECK ANDROID_BP MANIFEST
set -euo pipefail
check=$1
bp=$2
manifest=$3
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# drift LINE SED_SCRIPT: Android.bp changed by the script must fail, saying LINE.
drift() {
  sed -e "$2" "$bp" >"$work/Android.bp"
  expect fail "$1" "$check" "$work/Android.bp" "$manifest"
}
drift 'srcs .* differs' '/"src\/tz\/tz.cpp",/d'
drift 'srcs .* differs' 's|"src/thread/thread.cpp",|&\n"src/extra.cpp",|'
drift 'version_script .* differs' 's|"src/libbms_platform.map"|"src/other.map"|'
drift 'export_include_dirs .* differs' \
  's|export_include_dirs: \["include"\]|export_include_dirs: ["include/bms"]|'
drift 'cflags .* differs' '/"-Wshadow",/d'
drift 'bmsctl.srcs .* differs' '/"tools\/bmsctl\/main.cpp",/d'
drift 'bmsctl.cflags .* differs' 's|BMS_VERSION=\\"1\.0\.0\\"|BMS_VERSION=\\"0.9.0\\"|'
# The library's sources moved into a nested map: not what the module itself builds.
drift 'libbms_platform.srcs .* differs' \
  '0,/^    srcs: \[/s||    arch: { arm64: { srcs: [|; 0,/^    local_include_dirs:/s||    }}, &|'
printf 'cc_library_shared {\n' >"$work/Android.bp"
expect fail 'cannot read' "$check" "$work/Android.bp" "$manifest"

# Comments dropped, every token on one line: the same file to Soong.
sed -e 's|//.*||' "$bp" | tr -s ' \n' ' ' >"$work/Android.bp"
expect pass 'names the CMake build' "$check" "$work/Android.bp" "$manifest"
expect pass 'names the CMake build' "$check" "$bp" "$manifest"
finish "every drift fails the check; the committed file and its one-line form pass"
