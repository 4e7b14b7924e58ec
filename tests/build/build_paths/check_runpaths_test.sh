#!/usr/bin/env bash
# The run-path check itself, on libraries linked here: an empty entry (a trailing colon) and a
# relative one are found, as RUNPATH and as RPATH; absolute and $ORIGIN entries pass, and a
# nested build is left to its own check.
#   check_runpaths_test.sh CHECK C_COMPILER
set -euo pipefail
check=$1
cc=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

echo 'int f(void) { return 0; }' >"$work/f.c"
# lib DIR NAME RUNPATH [LINKER_FLAG]: a shared library DIR/NAME linked with that run path.
lib() {
  mkdir -p "$1"
  "$cc" -shared -fPIC -o "$1/$2" "$work/f.c" "-Wl,-rpath,$3" ${4:+"$4"}
}
lib "$work/good" libok.so '$ORIGIN:$ORIGIN/../lib:/usr/lib'
lib "$work/good/nested" libnested.so 'lib:'
touch "$work/good/nested/CMakeCache.txt"
expect pass "ELF files under .*/good \(1\)$" "$check" "$work/good"

lib "$work/empty" libempty.so '$ORIGIN/../lib:'
expect fail "libempty\.so has a run path entry that is empty or relative: \(empty\)" \
  "$check" "$work/empty"
lib "$work/relative" librelative.so '/usr/lib:lib/../x:$ORIGINAL'
expect fail "librelative\.so .*: lib/\.\./x \\\$ORIGINAL in" "$check" "$work/relative"
lib "$work/rpath" librpath.so '::/usr/lib' -Wl,--disable-new-dtags
expect fail "librpath\.so .*: \(empty\) \(empty\) in \[::/usr/lib\]" "$check" "$work/rpath"
[ "$(readelf --dynamic "$work/rpath/librpath.so" | grep -c '(RPATH)')" = 1 ] ||
  fail "the fixture has no RPATH entry"
finish "the check finds empty and relative run path entries"
