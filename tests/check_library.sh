#!/usr/bin/env bash
# Checks a built libbms_platform.so: its exported dynamic symbols are exactly the functions the
# public headers declare and the version script names, each at the node the script lists it
# under; and it needs no shared library but the C library, the platform libraries and, in a
# sanitizer build, the sanitizer runtimes.
#   check_library.sh LIBRARY INCLUDE_DIR VERSION_SCRIPT [sanitized]
set -euo pipefail
lib=$1
include_dir=$2
script=$3
sanitized=${4:-}

# Preprocessed, so that comments do not count and every header stands on its own.
declared=$(for h in "$include_dir"/bms/*.h; do "${CC:-cc}" -E -P -I "$include_dir" "$h"; done |
           tr -s ' \n' ' ' | grep -oE '\bBms[A-Za-z0-9]+ *\(' | tr -d ' (' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sed 's/@.*//' | sort -u)
status=0
if [ "$declared" != "$exported" ]; then
  echo "exported symbols differ from the declared functions (< declared only, > exported only):"
  diff <(printf '%s\n' "$declared") <(printf '%s\n' "$exported") | grep '^[<>]' || true
  status=1
fi
listed=$(sed -n 's/^ *\(Bms[A-Za-z0-9]*\);.*/\1/p' "$script" | sort -u)
if [ "$listed" != "$exported" ]; then
  echo "exported symbols differ from the version script (< listed only, > exported only):"
  diff <(printf '%s\n' "$listed") <(printf '%s\n' "$exported") | grep '^[<>]' || true
  status=1
fi
# Each function at the node the script lists it under, as its default version: the first node
# holds the functions it was released with, each later node (BMS_1.1, ...) those added since.
nodes=$(sed -n 's/^\([A-Za-z0-9_.]*\) *{.*/\1/p' "$script")
placed=$(awk '/^[A-Za-z0-9_.]+ *\{/ {node = $1; sub(/\{.*/, "", node)}
              /^ *Bms[A-Za-z0-9]* *;/ {sub(/ *;.*/, ""); sub(/^ */, ""); print $0 "@@" node}' \
         "$script" | sort -u)
versioned=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sort -u)
if [ -z "$nodes" ]; then
  echo "the version script declares no node"
  status=1
elif [ "$placed" != "$versioned" ]; then
  echo "symbols not at the node the version script lists them under (< script, > library):"
  diff <(printf '%s\n' "$placed") <(printf '%s\n' "$versioned") | grep '^[<>]' || true
  status=1
fi
if [ -z "$declared" ]; then
  echo "no Bms function found in $include_dir/bms"
  status=1
fi

# The C library includes its dynamic loader, which provides the stack protector's canary on
# some architectures (aarch64).
allowed='^(libc\.so\.6|ld-linux-[a-z0-9_-]+\.so\.[0-9]+|liblog\.so|libcutils\.so|libsafestr\.so|libplovex\.so)$'
[ -n "$sanitized" ] && allowed='^(libc\.so\.6|ld-linux-[a-z0-9_-]+\.so\.[0-9]+|liblog\.so|libcutils\.so|libsafestr\.so|libplovex\.so|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+)$'
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
for n in $needed; do
  if ! [[ $n =~ $allowed ]]; then
    echo "needs $n: only the C library and the platform libraries are allowed"
    status=1
  fi
done
if [ $status -eq 0 ]; then
  echo "exports:" $exported
  echo "needs:" $needed
fi
exit $status
