#!/usr/bin/env bash
# Checks that a build was made with the device's toolchain, from the files it made: the library's
# .comment names clang and lld; the library needs no shared C++ library (libc++.so.1,
# libc++abi.so.1), as it links libc++ statically or not at all; and no program or library under
# the build tree needs libstdc++.
#   check_toolchain_outputs.sh LIBRARY TREE
set -euo pipefail
lib=$1
tree=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

comment=$(readelf -p .comment "$lib" 2>/dev/null || true)
grep -q 'clang version' <<<"$comment" || fail "$lib: .comment names no clang"
grep -q 'LLD' <<<"$comment" || fail "$lib: .comment names no lld"
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'; }
shared=$(needed "$lib" | { grep -E '^libc\+\+(abi)?\.so' || true; } | paste -sd ' ')
[ -z "$shared" ] || fail "$lib: needs a shared C++ library: $shared"

# Every ELF program and shared library of the tree, the second trees of checks included.
count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  readelf -h "$file" 2>/dev/null | grep -qE 'Type: +(DYN|EXEC)' || continue
  count=$((count + 1))
  if needed "$file" | grep -q '^libstdc++\.so'; then
    fail "$file: needs libstdc++"
  fi
done < <(find "$tree" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
[ $count -gt 0 ] || fail "no program or shared library under $tree"
finish "$lib: made by clang and lld, no shared C++ library;" \
  "$count ELF files under $tree, none needs libstdc++"
