#!/usr/bin/env bash
# Checks a built libbms_platform.so: its exported dynamic symbols are exactly the functions the
# public headers declare, and it needs no shared library but the C library, the platform
# libraries and, in a sanitizer build, the sanitizer runtimes.
#   check_library.sh LIBRARY INCLUDE_DIR [sanitized]
set -euo pipefail
lib=$1
include_dir=$2
sanitized=${3:-}

# Preprocessed, so that comments do not count and every header stands on its own.
declared=$(for h in "$include_dir"/bms/*.h; do "${CC:-cc}" -E -P -I "$include_dir" "$h"; done |
           tr -s ' \n' ' ' | grep -oE '\bBms[A-Za-z0-9]+ *\(' | tr -d ' (' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
status=0
if [ "$declared" != "$exported" ]; then
  echo "exported symbols differ from the declared functions (< declared only, > exported only):"
  diff <(printf '%s\n' "$declared") <(printf '%s\n' "$exported") | grep '^[<>]' || true
  status=1
fi
if [ -z "$declared" ]; then
  echo "no Bms function found in $include_dir/bms"
  status=1
fi

allowed='^(libc\.so\.6|liblog\.so|libcutils\.so|libsafestr\.so|libplovex\.so)$'
[ -n "$sanitized" ] && allowed='^(libc\.so\.6|liblog\.so|libcutils\.so|libsafestr\.so|libplovex\.so|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)$'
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
