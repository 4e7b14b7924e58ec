#!/usr/bin/env bash
# Compares the C library functions a built libbms_platform.so calls with the table of
# docs/c-library.md for its architecture: a call the table does not list, or a listed one the
# library no longer makes, fails. The platform libraries' functions (whatever the given platform
# libraries define), the stack protector and the start-up code's weak references are left out; a
# fortified __NAME_chk counts as NAME.
#   check_libc_symbols.sh LIBRARY DOC ARCH PLATFORM_LIBRARY...
set -euo pipefail
lib=$1
doc=$2
arch=$3
shift 3
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
# A list of names, one a line, as one line.
words() { printf '%s' "${1//$'\n'/ }"; }

platform=$(for p in "$@"; do nm -D --defined-only "$p" | awk '{print $NF}'; done | sed 's/@.*//' |
           sort -u)
toolchain='^(__stack_chk_fail|__stack_chk_guard|__cxa_finalize|__gmon_start__'
toolchain+='|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$'
called=$(nm -D -u "$lib" | awk '{print $NF}' | sed 's/@.*//' | grep -v -E "$toolchain" |
         sed -E 's/^__(.+)_chk$/\1/' | sort -u | comm -23 - <(printf '%s\n' "$platform"))

# Rows "| `function` | `symbol` or nothing | all, or architectures | ..." of the table.
listed=$(awk -F'|' -v arch="$arch" '
  $2 ~ /^ *`[A-Za-z_0-9]+` *$/ {
    name = $2; gsub(/[ `]/, "", name)
    symbol = $3; gsub(/[ `]/, "", symbol)
    builds = $4; gsub(/ /, "", builds)
    if (builds == "all" || index("," builds ",", "," arch ",") > 0)
      print (symbol != "" ? symbol : name)
  }' "$doc" | sort -u)

if [ -z "$listed" ]; then
  fail "no function listed for $arch in $doc"
fi
unlisted=$(comm -23 <(printf '%s\n' "$called") <(printf '%s\n' "$listed"))
stale=$(comm -13 <(printf '%s\n' "$called") <(printf '%s\n' "$listed"))
if [ -n "$unlisted" ]; then
  fail "the library calls C library functions that $doc does not list for $arch:" \
    "$(words "$unlisted")"
  echo "add a row for each, with what bionic does differently" >&2
fi
if [ -n "$stale" ]; then
  fail "$doc lists functions for $arch that the library no longer calls: $(words "$stale")"
fi
finish "the library calls exactly the C library functions listed for $arch: $(words "$called")"
