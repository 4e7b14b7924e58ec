#!/usr/bin/env bash
# Compares a built libbms_platform.so with the committed ABI description of its architecture.
#   check_abi.sh LIBRARY BASELINE
#       Any difference in a function, a type or a symbol fails, but for a function added at a
#       version node the baseline does not have (BMS_1.1, ...): that is reported and passes. The
#       baseline's nodes are released, so frozen. No --headers-dir: it would hide type changes.
#   check_abi.sh --exact LIBRARY BASELINE
#       The library's description is the baseline byte for byte, and names no absolute path.
#   check_abi.sh --update LIBRARY BASELINE
#       Writes the baseline (commit it with the change). Refused for a function added at a frozen
#       node, and for a library built with its paths in it.
set -euo pipefail
mode=check
case "${1:-}" in
  --update | --exact)
    mode=${1#--}
    shift
    ;;
esac
lib=$1
baseline=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

describe() { abidw --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$1" "$lib"; }
# Every source is named relative to the checkout (cmake/BmsReproducible.cmake); an absolute path
# means a build made without the file prefix maps, whose description differs by folder.
absolute_paths() { grep -o "path='/[^']*'" "$1" | head -n 3 | tr '\n' ' ' || true; }

# The symbols the library exports and the baseline does not have, as NAME@@NODE, each said
# plainly; fails for one at a node the baseline has or at none.
additions() {
  local known nodes sym name node status=0
  known=$(sed -n "s/.*<elf-symbol name='\([^']*\)'.*/\1/p" "$baseline" | sort -u)
  nodes=$(sed -n "s/.*<elf-symbol .* version='\([^']*\)'.*/\1/p" "$baseline" | sort -u)
  for sym in $(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sort -u); do
    name=${sym%%@*}
    grep -qxF "$name" <<<"$known" && continue
    node=
    [[ $sym == *@* ]] && node=${sym##*@}
    if [ -z "$node" ]; then
      echo "added function $name at no version node: it must come at a new node (BMS_1.1, ...)"
      status=1
    elif grep -qxF "$node" <<<"$nodes"; then
      echo "added function $name at $node, a node the baseline already has: a new function" \
           "must come at a new node (BMS_1.1, ...), declared after the last one"
      status=1
    else
      echo "added function $name at $node, a new node"
    fi
  done
  return $status
}

case $mode in
  update)
    describe "$work/new.abi"
    paths=$(absolute_paths "$work/new.abi")
    if [ -n "$paths" ]; then
      echo "not written: the library names absolute paths: $paths"
      echo "(built without the project's flags, cmake/BmsReproducible.cmake?)"
      exit 1
    fi
    if [ -f "$baseline" ] && ! additions; then
      echo "not written: $baseline keeps its frozen nodes as they are"
      exit 1
    fi
    cp "$work/new.abi" "$baseline"
    echo "wrote $baseline"
    exit 0
    ;;
esac

if [ ! -f "$baseline" ]; then
  echo "no ABI baseline at $baseline (make one with: $0 --update $lib $baseline)"
  exit 1
fi

if [ "$mode" = exact ]; then
  describe "$work/now.abi"
  status=0
  paths=$(absolute_paths "$work/now.abi")
  if [ -n "$paths" ]; then
    echo "the description names absolute paths: $paths"
    status=1
  fi
  if ! cmp -s "$baseline" "$work/now.abi"; then
    diff -u "$baseline" "$work/now.abi" | head -n 40 || true
    echo "this build's description is not $baseline byte for byte (first lines above). If the"
    echo "sources changed, update the baseline in the same commit: $0 --update $lib $baseline"
    status=1
  fi
  finish "the description of $lib is $baseline, byte for byte"
fi

if abidiff --no-show-locs "$baseline" "$lib"; then
  echo "ABI matches $baseline"
  exit 0
fi
status=0
additions || status=1
# The same comparison with additions left out: anything still reported is a change.
if ! abidiff --no-show-locs --no-added-syms "$baseline" "$lib" >/dev/null; then
  echo "the ABI differs from $baseline in more than added functions (see above). If the change"
  echo "is intended, update the baseline in the same commit: $0 --update $lib $baseline"
  exit 1
fi
finish "the ABI of $baseline with functions added at new nodes: describe them in the" \
  "baseline in the same commit: $0 --update $lib $baseline"
