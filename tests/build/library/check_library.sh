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
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# Preprocessed, so that comments do not count and every header stands on its own.
declared=$(for h in "$include_dir"/bms/*.h; do "${CC:-cc}" -E -P -I "$include_dir" "$h"; done |
           tr -s ' \n' ' ' | grep -oE '\bBms[A-Za-z0-9]+ *\(' | tr -d ' (' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  fail "exported symbols differ from the declared functions (< declared only, > exported only):"
  diff <(printf '%s\n' "$declared") <(printf '%s\n' "$exported") | grep '^[<>]' >&2 || true
fi
listed=$(sed -n 's/^ *\(Bms[A-Za-z0-9]*\);.*/\1/p' "$script" | sort -u)
if [ "$listed" != "$exported" ]; then
  fail "exported symbols differ from the version script (< listed only, > exported only):"
  diff <(printf '%s\n' "$listed") <(printf '%s\n' "$exported") | grep '^[<>]' >&2 || true
fi
# Each function at the node the script lists it under, as its default version: the first node
# holds the functions it was released with, each later node (BMS_1.1, ...) those added since.
nodes=$(sed -n 's/^\([A-Za-z0-9_.]*\) *{.*/\1/p' "$script")
placed=$(awk '/^[A-Za-z0-9_.]+ *\{/ {node = $1; sub(/\{.*/, "", node)}
              /^ *Bms[A-Za-z0-9]* *;/ {sub(/ *;.*/, ""); sub(/^ */, ""); print $0 "@@" node}' \
         "$script" | sort -u)
versioned=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $NF}' | sort -u)
if [ -z "$nodes" ]; then
  fail "the version script declares no node"
elif [ "$placed" != "$versioned" ]; then
  fail "symbols not at the node the version script lists them under (< script, > library):"
  diff <(printf '%s\n' "$placed") <(printf '%s\n' "$versioned") | grep '^[<>]' >&2 || true
fi
if [ -z "$declared" ]; then
  fail "no Bms function found in $include_dir/bms"
fi

# The C library includes its dynamic loader, which provides the stack protector's canary on
# some architectures (aarch64).
allowed='libc\.so\.6|ld-linux-[a-z0-9_-]+\.so\.[0-9]+'
allowed+='|liblog\.so|libcutils\.so|libsafestr\.so|libplovex\.so'
[ -n "$sanitized" ] && allowed+='|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+'
allowed="^($allowed)\$"
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
for n in $needed; do
  if ! [[ $n =~ $allowed ]]; then
    fail "needs $n: only the C library and the platform libraries are allowed"
  fi
done
finish "exports: ${exported//$'\n'/ }"$'\n'"needs: ${needed//$'\n'/ }"
