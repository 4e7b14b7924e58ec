#!/usr/bin/env bash
# The ABI and export checks on a scratch copy of the library, the real objects and one more
# function: added at the frozen node it must fail them, added at a new node pass as an addition.
#   check_abi_test.sh CHECK_ABI CHECK_LIBRARY BASELINE INCLUDE_DIR ADDITION_HEADER
#                     FROZEN_LIBRARY FROZEN_SCRIPT NEW_LIBRARY NEW_SCRIPT
set -euo pipefail
check_abi=$1
check_library=$2
baseline=$3
include_dir=$4
addition_header=$5
frozen_lib=$6
frozen_script=$7
new_lib=$8
new_script=$9
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
# The node the new script adds, its last.
new_node=$(sed -n 's/^\(BMS_[0-9.]*\) *{.*/\1/p' "$new_script" | tail -n 1)
# The public headers with the addition's, as a release that adds it would have them.
mkdir "$work/include" "$work/include/bms"
cp "$include_dir"/bms/*.h "$addition_header" "$work/include/bms/"
cp "$baseline" "$work/baseline.abi"
node=${new_node//./\\.}

expect fail "added function BmsScratchAddition at BMS_1\.0, a node the baseline already has" \
  "$check_abi" "$frozen_lib" "$baseline"
expect fail "not written: .* keeps its frozen nodes" \
  "$check_abi" --update "$frozen_lib" "$work/baseline.abi"
if ! cmp -s "$baseline" "$work/baseline.abi"; then
  fail "a refused update changed the baseline"
fi
expect pass "added function BmsScratchAddition at $node, a new node" \
  "$check_abi" "$new_lib" "$baseline"
# --update takes the addition into the baseline, which the library then matches exactly.
expect fail "is not .* byte for byte" "$check_abi" --exact "$new_lib" "$work/baseline.abi"
expect pass "wrote" "$check_abi" --update "$new_lib" "$work/baseline.abi"
expect pass "ABI matches" "$check_abi" "$new_lib" "$work/baseline.abi"
expect pass "byte for byte" "$check_abi" --exact "$new_lib" "$work/baseline.abi"

expect pass "^exports: .*BmsScratchAddition" \
  "$check_library" "$new_lib" "$work/include" "$new_script"
expect fail "^> BmsScratchAddition@@$node\$" \
  "$check_library" "$new_lib" "$work/include" "$frozen_script"
expect fail "^< BmsScratchAddition@@$node\$" \
  "$check_library" "$frozen_lib" "$work/include" "$new_script"
finish "the version-node rule holds for the ABI and export checks"
