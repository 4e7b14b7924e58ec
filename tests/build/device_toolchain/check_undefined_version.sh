#!/usr/bin/env bash
# The library's link refuses a version script that names a symbol it does not define, as the
# device's link does (--no-undefined-version): a scratch copy of the library, its own objects and
# version script with one function more, must fail to link, saying so; and the library's own
# link command carries the flag.
#   check_undefined_version.sh BUILD_DIR MAKE_PROGRAM LIBRARY SCRATCH_TARGET MISSING_SYMBOL
set -euo pipefail
build=$1
make_program=$2
lib=$3
scratch=$4
missing=$5
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

expect fail "version script assignment .*'$missing'.* failed: symbol not defined" \
  cmake --build "$build" --target "$scratch"
link=$("$make_program" -C "$build" -t commands "${lib#"$build"/}" | grep -- ' -shared ' | tail -1)
grep -q -- '-Wl,--no-undefined-version' <<<"$link" ||
  fail "the library's link has no --no-undefined-version: $link"
finish "a version script naming $missing fails the library's link"
