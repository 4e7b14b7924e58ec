#!/usr/bin/env bash
# Compares a built libbms_platform.so with the committed ABI description; any difference, in a
# function, a type or a symbol version, fails. No --headers-dir: it would hide type changes.
#   check_abi.sh LIBRARY BASELINE
#   check_abi.sh --update LIBRARY BASELINE   (writes the baseline: commit it with the change)
set -euo pipefail
update=
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
lib=$1
baseline=$2
write() { abidw --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$1" "$lib"; }

if [ -n "$update" ]; then
  write "$baseline"
  echo "wrote $baseline"
  exit 0
fi
if [ ! -f "$baseline" ]; then
  echo "no ABI baseline at $baseline (make one with: $0 --update $lib $baseline)"
  exit 1
fi
if abidiff --no-show-locs "$baseline" "$lib"; then
  echo "ABI matches $baseline"
else
  echo "the ABI differs from $baseline (see above). If the change is intended, update the"
  echo "baseline in the same commit: $0 --update $lib $baseline"
  exit 1
fi
