#!/usr/bin/env bash
# The README's C program, built the way the README says: the package installed into a prefix,
# then the program compiled with the README's own pkg-config command line. It is compiled and
# linked, not run: it would read the machine's thermal zones.
#   check_readme_example.sh BUILD_DIR README
set -euo pipefail
build=$1
readme=$2
# shellcheck source=../../support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# The first C block after the heading, and the shell block that builds it.
awk '/^## Using it from C/ {on = 1} on && /^```c$/ {c = 1; next} c && /^```$/ {exit} c' \
  "$readme" >"$work/demo.c"
awk '/^## Using it from C/ {on = 1}
     on && /^export PKG_CONFIG_PATH=/ {sh = 1}
     sh && /^```$/ {exit}
     sh' "$readme" >"$work/build.sh"
if [ ! -s "$work/demo.c" ] || ! grep -q 'pkg-config' "$work/build.sh"; then
  fail "no C program or no pkg-config command under '## Using it from C' in $readme"
  exit 1
fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null
sed -i "s|PREFIX|$work/prefix|g" "$work/build.sh"
echo "building the README's program with:"
sed 's/^/    /' "$work/build.sh"
(cd "$work" && sh -e build.sh)
if [ ! -x "$work/a.out" ]; then
  fail "no program was built"
elif ! readelf -d "$work/a.out" | grep -q 'libbms_platform.so'; then
  fail "not linked to the library"
fi
finish "the README's C program builds and links"
