#!/usr/bin/env bash
# Builds the library and bmsctl (in build/bmsctl), then runs bmsctl with the arguments given.
#   scripts/bmsctl.sh --debug exists /etc/hostname
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cd "$root"
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
# Quiet unless the build fails (but for a word on the first, longer build), so that standard
# error holds only what bmsctl writes.
mkdir -p build
log=build/bmsctl.log
bmsctl=$root/build/bmsctl/tools/bmsctl/bmsctl
[ -x "$bmsctl" ] || echo "bmsctl.sh: building bmsctl (first run)" >&2
if ! build_preset bmsctl >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
exec "$bmsctl" "$@"
