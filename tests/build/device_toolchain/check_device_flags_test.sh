#!/usr/bin/env bash
# The flags check itself, on copies of the document: a flag taken out of the compile table, one
# the build does not use, a platform flag listed as one that cannot apply, a link flag the links
# lack, and this build's own flag listed for the other architecture's files each fail it; the
# document as it is passes.
#   check_device_flags_test.sh CHECK DOC BUILD_DIR SOURCE_DIR MAKE_PROGRAM LIBRARY BMSCTL
set -euo pipefail
check=$1
doc=$2
shift 2
arguments=("$@")
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

planted "$doc" 's/ `-Wshadow`//' '< -Wshadow' "$check" @ "${arguments[@]}"
planted "$doc" 's/^| `-fPIE` |/| `-fPIE` `-fexample` |/' '> -fexample' "$check" @ "${arguments[@]}"
planted "$doc" 's/^| `-nostdlibinc` |/| `-nostdlibinc` `-D_FORTIFY_SOURCE=2` |/' \
  'cannot apply here: -D_FORTIFY_SOURCE=2' "$check" @ "${arguments[@]}"
planted "$doc" 's/^| `-fuse-ld=lld` |/| `-fuse-ld=lld` `-Wl,--example` |/' 'lacks: -Wl,--example' \
  "$check" @ "${arguments[@]}"
planted "$doc" 's/ every file on x86_64 |$/ every file on 64-bit Arm |/' \
  '< -fstack-clash-protection' "$check" @ "${arguments[@]}"
expect pass 'the listed ones' "$check" "$doc" "${arguments[@]}"
finish "each drift between the build's flags and the document fails the check"
