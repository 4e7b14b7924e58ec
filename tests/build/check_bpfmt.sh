#!/usr/bin/env bash
# Android.bp as the platform's own formatter writes it: bpfmt -d prints the difference and still
# exits 0, and exits non-zero when it cannot parse the file, so any output fails too.
#   check_bpfmt.sh BPFMT ANDROID_BP
set -uo pipefail
bpfmt=$1
bp=$2
out=$("$bpfmt" -d "$bp" 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then
  echo "$bp is not as bpfmt formats it (bpfmt -d exit $rc):"
  printf '%s\n' "$out"
  [ $rc -eq 0 ] && echo "format it with: bpfmt -w $bp"
  exit 1
fi
echo "$bp is as bpfmt formats it"
