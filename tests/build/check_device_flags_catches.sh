#!/usr/bin/env bash
# The flags check itself, on copies of the document: a flag taken out of the compile table, one
# the build does not use, a platform flag listed as one that cannot apply, and a link flag the
# links lack each fail it; the document as it is passes.
#   check_device_flags_catches.sh CHECK DOC BUILD_DIR SOURCE_DIR MAKE_PROGRAM LIBRARY BMSCTL
set -uo pipefail
check=$1
doc=$2
shift 2
arguments=("$@")
# shellcheck source=SCRIPTDIR/../support/expect.sh
. "$(dirname "$0")/../support/expect.sh"

drift() {  # drift LINE SED_SCRIPT: the document changed by the script must fail, saying LINE
  sed -e "$2" "$doc" >"$work/doc.md"
  cmp -s "$doc" "$work/doc.md" && { echo "the change '$2' left the document as it was"; status=1; }
  expect fail "$1" "$check" "$work/doc.md" "${arguments[@]}"
}
drift '< -Wshadow' 's/ `-Wshadow`//'
drift '> -fexample' 's/^| `-fPIE` |/| `-fPIE` `-fexample` |/'
drift 'cannot apply here: -D_FORTIFY_SOURCE=2' 's/^| `-nostdlibinc` |/| `-nostdlibinc` `-D_FORTIFY_SOURCE=2` |/'
drift 'lacks: -Wl,--example' 's/^| `-fuse-ld=lld` |/| `-fuse-ld=lld` `-Wl,--example` |/'
expect pass 'the listed ones' "$check" "$doc" "${arguments[@]}"
[ $status -eq 0 ] && echo "each drift between the build's flags and the document fails the check"
exit $status
