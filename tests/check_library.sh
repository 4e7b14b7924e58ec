#!/usr/bin/env bash
# Checks a built libbms_platform.so: its exported dynamic symbols are exactly the functions the
# public headers declare and the version script names, each at the script's version; and it
# needs no shared library but the C library, the platform libraries and, in a sanitizer build,
# the sanitizer runtimes.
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
version=$(sed -n 's/^\([A-Z0-9_.]*\) *{.*/\1/p' "$script" | head -n 1)
unversioned=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | grep -v "@@$version\$" || true)
if [ -z "$version" ] || [ -n "$unversioned" ]; then
  echo "symbols not at the version script's version ${version:-(none)}:" $unversioned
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
