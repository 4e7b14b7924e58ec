#!/usr/bin/env bash
# The formatter check itself: a misplaced indent, a list's last entry without its comma and a
# parse error in a copy of Android.bp each fail it; the copy unchanged passes.
#   check_bpfmt_test.sh CHECK BPFMT ANDROID_BP
set -euo pipefail
check=$1
bpfmt=$2
bp=$3
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

planted "$bp" 's|^    vendor: true,|      vendor: true,|' 'not as bpfmt formats it' \
  "$check" "$bpfmt" @
planted "$bp" 's|"src/thread/thread.cpp",|"src/thread/thread.cpp"|' 'exit 0' "$check" "$bpfmt" @
planted "$bp" 's|^cc_binary {|cc_binary {{|' 'exit [1-9]' "$check" "$bpfmt" @
cp "$bp" "$work/Android.bp"
expect pass 'as bpfmt formats it' "$check" "$bpfmt" "$work/Android.bp"
finish "a wrong indent, a missing comma and a parse error each fail the check"
