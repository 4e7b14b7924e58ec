#!/usr/bin/env bash
# The formatter check itself: a misplaced indent, a list's last entry without its comma and a parse error in a
# copy of Android.bp each fail it; the copy unchanged passes.
#   check_bpfmt_catches.sh CHECK BPFMT ANDROID_BP
set -uo pipefail
check=$1
bpfmt=$2
bp=$3
# shellcheck source=SCRIPTDIR/../support/expect.sh
. "$(dirname "$0")/../support/expect.sh"

planted() {  # planted LINE SED_SCRIPT: Android.bp changed by the script must fail, saying LINE
  sed -e "$2" "$bp" >"$work/Android.bp"
  cmp -s "$bp" "$work/Android.bp" && { echo "the change '$2' left the file as it was"; status=1; }
  expect fail "$1" "$check" "$bpfmt" "$work/Android.bp"
}
planted 'not as bpfmt formats it' 's|^    vendor: true,|      vendor: true,|'
planted 'exit 0' 's|"src/thread/thread.cpp",|"src/thread/thread.cpp"|'
planted 'exit [1-9]' 's|^cc_binary {|cc_binary {{|'
cp "$bp" "$work/Android.bp"
expect pass 'as bpfmt formats it' "$check" "$bpfmt" "$work/Android.bp"
[ $status -eq 0 ] && echo "a wrong indent, a missing comma and a parse error each fail the check"
exit $status
