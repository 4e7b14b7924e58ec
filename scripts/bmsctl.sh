#!/usr/bin/env bash
# Builds the library and bmsctl (in build/bmsctl), then runs bmsctl with the arguments given.
#   scripts/bmsctl.sh --debug exists /etc/hostname
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cd "$root"
cmake --preset bmsctl >/dev/null
cmake --build --preset bmsctl -j "$(nproc 2>/dev/null || echo 2)" >&2
exec "$root/build/bmsctl/tools/bmsctl/bmsctl" "$@"
