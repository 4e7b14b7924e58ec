#!/usr/bin/env bash
# Writes a scratch copy of the library's version script with one more function,
# BmsScratchAddition: at the frozen first node, or at a new node after the last one.
#   scratch_map.sh MAP frozen|new OUTPUT
set -euo pipefail
map=$1
variant=$2
out=$3
last=$(sed -n 's/^BMS_1\.\([0-9][0-9]*\) *{.*/\1/p' "$map" | sort -n | tail -n 1)
if [ -z "$last" ]; then
  echo "no BMS_1.N node in $map" >&2
  exit 1
fi
case $variant in
  frozen)
    awk '!done && /^ *global: *$/ {print; print "    BmsScratchAddition;"; done = 1; next} 1' \
      "$map" >"$out"
    ;;
  new)
    {
      cat "$map"
      printf 'BMS_1.%d {\n  global:\n    BmsScratchAddition;\n} BMS_1.%d;\n' $((last + 1)) "$last"
    } >"$out"
    ;;
  *)
    echo "usage: $0 MAP frozen|new OUTPUT" >&2
    exit 2
    ;;
esac
