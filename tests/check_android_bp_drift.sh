#!/usr/bin/env bash
# The Android.bp check itself: each kind of drift from the CMake build must fail it, and the same
# file laid out differently (one line, other spacing, comments) must still pass.
#   check_android_bp_drift.sh CHECK ANDROID_BP MANIFEST
set -uo pipefail
check=$1
bp=$2
manifest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

expect() {  # expect pass|fail WHAT: runs the check on $work/Android.bp
  local want=$1 what=$2 got
  if "$check" "$work/Android.bp" "$manifest" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "expected the check to $want with $what, it did $got:"
    sed 's/^/    /' "$work/out"
    status=1
  fi
}
mutate() {  # mutate WHAT SED_SCRIPT
  sed -e "$2" "$bp" >"$work/Android.bp"
  expect fail "$1"
}

mutate "a library source left out" '/"src\/tz\/tz.cpp",/d'
mutate "a source added" 's|"src/thread/thread.cpp",|&\n"src/extra.cpp",|'
mutate "another version script" 's|"src/libbms_platform.map"|"src/other.map"|'
mutate "another include directory" 's|export_include_dirs: \["include"\]|export_include_dirs: ["include/bms"]|'
mutate "a warning dropped from the defaults" '/"-Wshadow",/d'
mutate "a bmsctl source left out" '/"tools\/bmsctl\/main.cpp",/d'
mutate "bmsctl's version not the project's" 's|BMS_VERSION=\\"1\.0\.0\\"|BMS_VERSION=\\"0.9.0\\"|'
mutate "the library's sources moved into a nested map" '0,/^    srcs: \[/s||    arch: { arm64: { srcs: [|; s|^    local_include_dirs:|    }}, &|'
printf 'cc_library_shared {\n' >"$work/Android.bp"
expect fail "an unterminated module"

# Comments dropped, every token on one line: the same file to Soong.
sed -e 's|//.*||' "$bp" | tr -s ' \n' ' ' >"$work/Android.bp"
expect pass "the file on one line without comments"
cp "$bp" "$work/Android.bp"
expect pass "the file as committed"
[ $status -eq 0 ] && echo "every drift fails the check; the committed file and its one-line form pass"
exit $status
