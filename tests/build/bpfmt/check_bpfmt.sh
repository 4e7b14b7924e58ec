#!/usr/bin/env bash
# Android.bp as the platform's own formatter writes it: bpfmt -d prints the difference and still
# exits 0, and exits non-zero when it cannot parse the file, so any output fails too.
#   check_bpfmt.sh BPFMT ANDROID_BP
set -euo pipefail
bpfmt=$1
bp=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

rc=0
out=$("$bpfmt" -d "$bp" 2>&1) || rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then
  fail "$bp is not as bpfmt formats it (bpfmt -d exit $rc):"
  printf '%s\n' "$out" >&2
  if [ $rc -eq 0 ]; then
    echo "format it with: bpfmt -w $bp" >&2
  fi
fi
finish "$bp is as bpfmt formats it"
