#!/usr/bin/env bash
# The toolchain check itself, on files made here: a library from g++, one that needs libc++'s
# shared library, and a program that needs libstdc++ in the tree must each fail it; a library
# made as the device's is, with nothing else in its tree, passes.
#   check_toolchain_outputs_test.sh CHECK
set -euo pipefail
check=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

printf '#include <string>\nint size(const char *s) { return int(std::string(s).size()); }\n' \
  >"$work/lib.cpp"
printf 'int size(const char *s) { return s[0]; }\n' >"$work/plain.cpp"
printf '%s\n' '#include <string>' \
  'int main(int, char **argv) { return int(std::string(argv[0]).size()); }' >"$work/main.cpp"
mkdir -p "$work/device" "$work/gnu" "$work/shared" "$work/mixed"
clang++ -stdlib=libc++ -fuse-ld=lld -shared -fPIC -Wl,--as-needed "$work/plain.cpp" \
  -o "$work/device/lib.so"
g++ -shared -fPIC "$work/plain.cpp" -o "$work/gnu/lib.so"
clang++ -stdlib=libc++ -fuse-ld=lld -shared -fPIC "$work/lib.cpp" -o "$work/shared/lib.so"
cp "$work/device/lib.so" "$work/mixed/lib.so"
g++ "$work/main.cpp" -o "$work/mixed/program"

expect pass 'none needs libstdc\+\+' "$check" "$work/device/lib.so" "$work/device"
expect fail 'names no clang' "$check" "$work/gnu/lib.so" "$work/gnu"
expect fail 'needs a shared C\+\+ library' "$check" "$work/shared/lib.so" "$work/shared"
expect fail 'program: needs libstdc\+\+' "$check" "$work/mixed/lib.so" "$work/mixed"
finish "a g++ library, a shared libc++ and a libstdc++ program each fail the check"
