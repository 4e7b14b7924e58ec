#!/usr/bin/env bash
# The README's C program, as a newcomer follows the README after scripts/demo.sh: the package
# installed from the tree the demo builds, with the README's own install command; the program
# compiled with the README's own pkg-config command line; then run on the demo phone under that
# tree's bmsbed, with the README's command, printing and exiting as the README says. The demo's
# tree is made here, in a folder of the check's, from the preset scripts/demo.sh builds.
#   check_readme_example.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
readme=$source_dir/README.md
# shellcheck source=tests/support/check.sh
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
# The install command, which may be broken across lines in the README's text.
install=$(awk '/^## Using it from C/ {on = 1} /^## Writing the service/ {exit} on' "$readme" |
          tr '\n' ' ' | grep -o '`cmake --install [^`]*`' | head -n 1 | tr -d '`' | tr -s ' ')
preset=$(sed -n 's/^ *build_preset \([a-z0-9-]*\).*/\1/p' "$source_dir/scripts/demo.sh" |
         head -n 1)
[ -n "$preset" ] || { fail "no preset built by scripts/demo.sh"; exit 1; }
[ "$install" = "cmake --install build/$preset --prefix PREFIX" ] ||
  { fail "the README installs with '$install', not from build/$preset, the demo's tree"; exit 1; }

# The demo's tree: its preset's configure, and the targets of its build preset.
tree=$work/tree
mapfile -t targets < <(python3 -c 'import json, sys
for p in json.load(open(sys.argv[1]))["buildPresets"]:
    if p["name"] == sys.argv[2]:
        print("\n".join(p.get("targets", ["all"])))' "$source_dir/CMakePresets.json" "$preset")
if ! { (cd "$source_dir" && cmake --preset "$preset" -B "$tree") &&
       cmake --build "$tree" -j "$jobs" --target "${targets[@]}"; } >"$work/tree.log" 2>&1; then
  tail -n 40 "$work/tree.log"
  fail "the demo's tree ($preset) does not build"
  exit 1
fi
install=${install/build\/$preset/$tree}
# shellcheck disable=SC2086  # the command's words
${install/PREFIX/$work/prefix} >/dev/null 2>"$work/install.err" ||
  { cat "$work/install.err"; fail "the README's install from the demo's tree failed"; exit 1; }
sed -i "s|PREFIX|$work/prefix|g" "$work/build.sh"
echo "building the README's program with:"
sed 's/^/    /' "$work/build.sh"
(cd "$work" && sh -e build.sh)
if [ ! -x "$work/a.out" ]; then
  fail "no program was built"
  exit 1
elif ! readelf -d "$work/a.out" | grep -q 'libbms_platform.so'; then
  fail "not linked to the library"
fi

# The README's run on the demo phone, from the checkout, as it is shown.
run=$(grep -m 1 "^build/$preset/tools/bmsbed/bmsbed .* -- \\./a\\.out$" "$readme") ||
  { fail "no run of ./a.out under build/$preset's bmsbed in $readme"; exit 1; }
read -r -a words <<<"$run"
words[0]=$tree/${words[0]#build/"$preset"/}
words[${#words[@]} - 1]=$work/a.out
code=0
(cd "$source_dir" && "${words[@]}") >"$work/run.out" 2>"$work/run.err" || code=$?
[ "$code" -ne 125 ] || skip_without_bed "$work/run.err"
said="prints \`$(cat "$work/run.out")\` and exits $code"
tr '\n' ' ' <"$readme" | tr -s ' ' | grep -qF "$said" ||
  fail "the README does not say what the run did: it $said"
if [ "$code" != 2 ] || [ "$(cat "$work/run.out")" != "battery zone 4: 31400" ]; then
  fail "on the demo phone the program exited $code and printed: $(cat "$work/run.out")"
fi
if ! grep -qE '^I/bms_tz *\( *[0-9]+\): find tz type battery in tzn 4$' "$work/run.err" ||
   ! grep -qE '^I/bms_property\( *[0-9]+\): get property ro.bootmode=charger len=64$' \
       "$work/run.err"; then
  fail "not the zone found and the property read on standard error: $(cat "$work/run.err")"
fi
finish "the README's C program installs from the demo's tree, builds, and runs on the demo phone"
