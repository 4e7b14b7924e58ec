#!/usr/bin/env bash
# Checks that a build was made with the device's toolchain, from the files it made: the library's
# .comment names clang and lld; the library needs no shared C++ library (libc++.so.1,
# libc++abi.so.1), as it links libc++ statically or not at all; and no program or library under
# the build tree needs libstdc++.
#   check_toolchain_outputs.sh LIBRARY TREE
set -euo pipefail
lib=$1
tree=$2
status=0

comment=$(readelf -p .comment "$lib" 2>/dev/null || true)
grep -q 'clang version' <<<"$comment" || { echo "$lib: .comment names no clang"; status=1; }
grep -q 'LLD' <<<"$comment" || { echo "$lib: .comment names no lld"; status=1; }
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'; }
if needed "$lib" | grep -E '^libc\+\+(abi)?\.so'; then
  echo "$lib: needs a shared C++ library (above)"
  status=1
fi

# Every ELF program and shared library of the tree, the second trees of checks included.
count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  readelf -h "$file" 2>/dev/null | grep -qE 'Type: +(DYN|EXEC)' || continue
  count=$((count + 1))
  if needed "$file" | grep -q '^libstdc++\.so'; then
    echo "$file: needs libstdc++"
    status=1
  fi
done < <(find "$tree" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
if [ $count -eq 0 ]; then
  echo "no program or shared library under $tree"
  status=1
fi
[ $status -eq 0 ] && echo "$lib: made by clang and lld, no shared C++ library; $count ELF files under $tree, none needs libstdc++"
exit $status
