#!/usr/bin/env bash
# The C library check itself: a call the table does not list, and a row for a call the library
# does not make, must each fail it.
#   check_libc_symbols_test.sh CHECK LIBRARY DOC ARCH PLATFORM_LIBRARY...
set -euo pipefail
check=$1
lib=$2
doc=$3
arch=$4
shift 4
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

sed '/^| `open` /d' "$doc" >"$work/without-open.md"
expect fail "does not list for $arch: open\$" "$check" "$lib" "$work/without-open.md" "$arch" "$@"
{ cat "$doc"; echo '| `dlopen` | | all | nothing | nothing |'; } >"$work/with-dlopen.md"
expect fail 'no longer calls: dlopen$' "$check" "$lib" "$work/with-dlopen.md" "$arch" "$@"
expect pass 'calls exactly' "$check" "$lib" "$doc" "$arch" "$@"
finish "an unlisted call and a stale row each fail the check"
