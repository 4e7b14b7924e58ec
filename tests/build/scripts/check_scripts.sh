#!/usr/bin/env bash
# The scripts' promises that a test can hold them to, without building anything:
# - scripts/test.sh refuses at once a preset that has no tests, and one that does not exist;
# - scripts/deps.sh takes every test preset, each needs only its own packages, and each kind
#   lists what its build, tests or commands run;
# - scripts/test.sh asks deps.sh for the presets it is given alone;
# - scripts/demo.sh refuses a bad command line with its usage before it installs or builds;
# - every test preset builds in build/PRESET, where test.sh reads its log, and the README
#   names it among the presets to run;
# - without apt-get (or root) it names what is missing and how to install it, with no sudo.
#   check_scripts.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
deps=$source_dir/scripts/deps.sh

expect fail "^test\.sh: preset 'bmsctl' builds without tests" "$source_dir/scripts/test.sh" bmsctl
grep -q '^=== preset' "$work/expect.out" && fail "test.sh bmsctl started a preset"
expect fail "^test\.sh: no preset 'nonesuch'" "$source_dir/scripts/test.sh" nonesuch

# demo.sh STATUS|LINE|ARGS: refused with LINE and STATUS, the usage after a usage error, and
# nothing installed or built.
usage='usage: scripts/demo.sh [--bed FILE [--props FILE] [--timeline FILE]]'
while IFS='|' read -r want line args; do
  # shellcheck disable=SC2086  # the arguments are words
  if "$source_dir/scripts/demo.sh" $args >"$work/demo.out" 2>&1; then got=0; else got=$?; fi
  [ "$got" = "$want" ] || fail "demo.sh $args exited $got, not $want"
  grep -qxF -- "$line" "$work/demo.out" || fail "demo.sh $args did not say: $line"
  [ "$want" = 1 ] || grep -qxF -- "$usage" "$work/demo.out" || fail "demo.sh $args: no usage"
  [ "$(wc -l <"$work/demo.out")" -le 2 ] || fail "demo.sh $args went on: $(cat "$work/demo.out")"
done <<EOF
2|demo.sh: --bed needs a FILE|--bed
2|demo.sh: --timeline needs a FILE|--timeline
1|demo.sh: cannot read $work/none|--bed $work/none
1|demo.sh: cannot read $work|--props $work
2|demo.sh: unexpected argument 'extra'|extra
2|$usage|--help
EOF

# has KIND PACKAGE: whether deps.sh lists PACKAGE for KIND.
has() { "$deps" --list "$1" | tr ' ' '\n' | grep -qxF "$2"; }
mapfile -t presets < <(cd "$source_dir" && ctest --list-presets | sed -n 's/^ *"\(.*\)".*/\1/p')
[ ${#presets[@]} -gt 0 ] || fail "no test presets listed"
for preset in "${presets[@]}"; do
  "$deps" --list "$preset" >/dev/null || fail "deps.sh does not know the test preset $preset"
  has "$preset" googletest || fail "deps.sh: $preset has tests but no googletest"
done
# test.sh reads each preset's test log from build/PRESET; the README names each preset to run.
iterating=$(awk '/^While iterating, run one preset/ {on = 1} on && /^$/ {exit} on' \
              "$source_dir/README.md")
for preset in "${presets[@]}"; do
  grep -qF "\"binaryDir\": \"\${sourceDir}/build/$preset\"" "$source_dir/CMakePresets.json" ||
    fail "the test preset $preset does not build in build/$preset"
  grep -qE "\`(scripts/test\.sh )?$preset\`" <<<"$iterating" ||
    fail "the README's presets to run leave out $preset"
done
for other in qemu-user g++-aarch64-linux-gnu clang libclang-rt-dev lld; do
  has default "$other" && fail "deps.sh: the default preset needs $other"
done
has aarch64 qemu-user || fail "deps.sh: the aarch64 preset without qemu-user"
has fuzz libclang-rt-dev || fail "deps.sh: the fuzz preset without libclang-rt-dev"
has bmsctl googletest && fail "deps.sh: bmsctl, which has no tests, needs googletest"
expect fail "unknown kind 'nonesuch'" "$deps" nonesuch
# What each kind's build, tests or commands run, by the package that brings it (a kind may
# take more than one line).
while read -r kind packages; do
  for package in $packages; do
    has "$kind" "$package" || fail "deps.sh: $kind without $package"
  done
done <<'EOF'
default googletest pkg-config strace umockdev abigail-tools libbenchmark-dev
default clang-tidy cppcheck shellcheck android-liblog-dev android-libcutils-dev
default gnuplot-nox python3
asan googletest pkg-config strace umockdev
tsan googletest pkg-config strace umockdev
aarch64 googletest pkg-config qemu-user util-linux
device-toolchain googletest pkg-config strace umockdev clang libc++-dev libc++abi-dev lld
device-toolchain blueprint-tools jq
fuzz googletest pkg-config clang libclang-rt-dev
demo gnuplot-nox
chart gnuplot-nox
bench libbenchmark-dev
EOF
for kind in default demo bmsctl; do
  for package in cmake ninja-build g++ gcc binutils; do
    has "$kind" "$package" || fail "deps.sh: $kind without the build's $package"
  done
done

# test.sh in a copy of the tree whose deps.sh says what it was asked for, with a cmake and a
# ctest that list the presets and do nothing else: what it installs for the presets it is given.
mkdir -p "$work/tree/scripts" "$work/stubs"
cp -r "$source_dir/scripts/." "$work/tree/scripts/"
cp "$source_dir/CMakePresets.json" "$work/tree/"
cat >"$work/tree/scripts/deps.sh" <<'EOF'
#!/usr/bin/env bash
echo "deps:$*" >>"$(dirname "$0")/../asked"
EOF
for tool in cmake ctest; do
  cat >"$work/stubs/$tool" <<EOF
#!/usr/bin/env bash
case "\$*" in *--list-presets*) exec $(command -v "$tool") "\$@" ;; esac
EOF
done
chmod +x "$work/tree/scripts/deps.sh" "$work/stubs/cmake" "$work/stubs/ctest"
for given in "default" "asan tsan" "aarch64"; do
  rm -f "$work/tree/asked"
  # shellcheck disable=SC2086  # the presets are words
  PATH="$work/stubs:$PATH" "$work/tree/scripts/test.sh" $given >/dev/null 2>&1 || true
  # Every kind it asked for, in however many calls.
  asked=" $(sed "s/^deps://" "$work/tree/asked" 2>/dev/null | tr "\n" " ") "
  for kind in $given; do
    case $asked in *" $kind "*) ;; *) fail "test.sh $given did not ask deps.sh for $kind" ;; esac
  done
  for kind in $asked; do
    case " $given " in *" $kind "*) ;; *) fail "test.sh $given asked deps.sh for $kind" ;; esac
  done
done

# A PATH with what deps.sh itself runs and the rest of the build, but neither ninja nor apt-get.
mkdir "$work/bin"
for tool in bash env awk id cmake g++ gcc readelf; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
expect fail "^missing packages: ninja-build$" env PATH="$work/bin" bash "$deps"
grep -qxF "install them as root (Debian): apt-get install ninja-build" "$work/expect.out" ||
  fail "no hint to install ninja-build"
grep -q sudo "$work/expect.out" && fail "the hint assumes sudo"
finish "test.sh and deps.sh keep their word"
