#!/usr/bin/env bash
# The build against a platform that is not in the build (BMS_PLATFORM=system), as
# docs/device-build.md shows it: the system-platform tree, whose configure staged this host
# platform as a system's. Nothing of platform/ takes part in it, the library and bmsctl load the
# staged platform libraries, and its suite holds the families' tests and the checks of the
# library; without the host controls, as on a device, the doc's own commands build the library
# and bmsctl without the tests. Configuring with a prefix that lacks a piece, or with a mode that
# does not exist, fails and says what is wrong.
#   check_system_platform.sh SYSTEM_BUILD SOURCE_DIR STAGE CTEST GENERATOR MAKE_PROGRAM
#                            BUILD_TYPE C_COMPILER CXX_COMPILER
set -euo pipefail
build=$1
source=$2
stage=$3
ctest=$4
generator=$5
make_program=$6
build_type=$7
cc=$8
cxx=$9
doc=$source/docs/device-build.md
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
# The scratch builds are made in the tree, not the scratch folder, and kept there when the
# check fails, for a look at their logs.
dir=$build/system_platform
rm -rf "$dir"
mkdir -p "$dir"
libs=(liblog.so libsafestr.so libcutils.so libplovex.so)

# configure BUILD_DIR ARGS...: a build of the source tree as this tree's compilers make it.
configure() {
  local dir=$1
  shift
  cmake -S "$source" -B "$dir" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@"
}

# expect_refused NAME PATTERN ARGS...: the configure fails with a message that matches PATTERN.
# Only the given prefix is searched, so that nothing of this machine stands in for the part
# that was taken away.
expect_refused() {
  local name=$1 pattern=$2
  shift 2
  local log=$dir/refused-$name.log
  if configure "$dir/refused-$name" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
       -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF "$@" >"$log" 2>&1; then
    fail "$name: the configure succeeded"
  elif ! grep -qE -- "$pattern" "$log"; then
    fail "$name: the configure failed without naming $pattern:"
    cat "$log"
  fi
}
# partial_stage NAME FILE...: a copy of the staged platform without the FILEs.
partial_stage() {
  local copy=$dir/stage-$1
  shift
  cp -a "$stage" "$copy"
  for f in "$@"; do rm "$copy/$f"; done
  echo "$copy"
}
expect_refused unknown_mode 'BMS_PLATFORM is "device": it must be host or system' \
  -DBMS_PLATFORM=device
expect_refused no_library '^    libcutils\.so$' -DBMS_PLATFORM=system \
  -DCMAKE_PREFIX_PATH="$(partial_stage no_library lib/libcutils.so)"
expect_refused no_header '^    <cutils/uevent\.h> \(of libcutils\.so\)$' -DBMS_PLATFORM=system \
  -DCMAKE_PREFIX_PATH="$(partial_stage no_header include/cutils/uevent.h)"
# The host controls are needed by the tests only: without them, as on a device, the doc's
# commands build the library and bmsctl; a build with the tests is refused.
controls=$(partial_stage no_controls include/plovex_host.h include/cutils/properties_host.h)
expect_refused no_controls \
  '^    <plovex_host\.h> \(a host control of libplovex\.so, for the tests\)$' \
  -DBMS_PLATFORM=system -DCMAKE_PREFIX_PATH="$controls"
awk '/^.-DBMS_PLATFORM=system. builds the library and bmsctl without/ {on = 1}
     on && /^```sh$/ {sh = 1; next}
     sh && /^```$/ {exit}
     sh' "$doc" >"$dir/doc.sh"
for want in '-DBMS_PLATFORM=system -DCMAKE_PREFIX_PATH=PLATFORM_PREFIX' '-DBUILD_TESTING=OFF' \
            '^cmake --build build/system$'; do
  grep -q -- "$want" "$dir/doc.sh" ||
    { fail "no '$want' among the device build's commands in $doc:"; cat "$dir/doc.sh"; exit 1; }
done
# The doc's commands on the prefix without controls, in a folder of this check's, with this
# tree's compilers; only that prefix is searched.
sed -i -e "s|PLATFORM_PREFIX|$controls|g" -e "s| build/system| $dir/library_only|g" \
  -e "s|^cmake -S \\. |cmake -S $source -DCMAKE_BUILD_TYPE=$build_type -DCMAKE_C_COMPILER=$cc \
-DCMAKE_CXX_COMPILER=$cxx -DCMAKE_MAKE_PROGRAM=$make_program \
-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF |" \
  -e "s|^cmake --build $dir/library_only$|& -j $jobs --target bmsctl|" "$dir/doc.sh"
if ! bash -euo pipefail "$dir/doc.sh" >"$dir/library_only.log" 2>&1; then
  sed 's/^/    /' "$dir/doc.sh"
  tail -n 50 "$dir/library_only.log"
  fail "library_only: the doc's commands need neither the host controls nor the tests"
fi

# No part of platform/ was configured, compiled or put on an include path in this tree, and no
# platform library was built; the staged headers were used instead.
[ -e "$build/platform" ] && fail "platform/ was added to the build"
grep -m 3 -F "$source/platform/" "$build/compile_commands.json" &&
  fail "compile commands name platform/"
grep -qF "$stage/include" "$build/compile_commands.json" ||
  fail "no compile command uses the staged headers"
built=$(find "$build" -path "$build/host-platform" -prune -o -path "$dir" -prune -o \
          -name 'lib*.so*' ! -name 'libbms_platform.so*' ! -path "*/googletest/*" -print)
[ -n "$built" ] && fail "platform libraries were built:" "$built"

# The library and bmsctl load each platform library from the prefix, and dynamically.
for elf in "$build/src/libbms_platform.so" "$build/tools/bmsctl/bmsctl"; do
  resolved=$(ldd "$elf")
  for lib in "${libs[@]}"; do
    [ "$(awk -v lib="$lib" '$1 == lib {print $3}' <<<"$resolved")" -ef "$stage/lib/$lib" ] ||
      fail "$(basename "$elf") does not load $lib from $stage/lib:"$'\n'"$resolved"
  done
done

# Among the tree's suite: the tests of the families over the staged platform, with its host
# controls; the C program; the checks of the built library (its exports and needs, ABI, stack and
# hardening, that of the platform left to whoever built it) and of the package installed without
# the platform. Listed from a copy of its test files: this tree's run keeps its own log.
tests=$(test_files "$build")
for t in file_test property_test bigdata_test log_test thread_test; do
  count=$("$ctest" --test-dir "$tests" -N -L "^$t\$" | sed -n 's/^Total Tests: //p')
  [ "${count:-0}" -gt 0 ] || fail "no test of $t in the suite"
done
checks=(c_program library_exports_and_needs abi_baseline library_stack hardened_binaries
        install_package)
checks_re="^($(IFS='|'; echo "${checks[*]}"))\$"
count=$("$ctest" --test-dir "$tests" -N -R "$checks_re" | sed -n 's/^Total Tests: //p')
[ "$count" = ${#checks[@]} ] || fail "expected ${#checks[@]} checks, found ${count:-none}"
# The analysis of platform/ has nothing to look at here.
count=$("$ctest" --test-dir "$tests" -N -R '^static_analysis$' | sed -n 's/^Total Tests: //p')
[ "$count" = 0 ] || fail "static_analysis is a test of a build without platform/"

# bmsctl reports an event through the staged telemetry library, which writes it to the spool as
# docs/host-platform.md says; this bmsctl, like a device's, has no spool command to read it.
spool=$work/telemetry.spool
BMS_TELEMETRY_SPOOL=$spool "$build/tools/bmsctl/bmsctl" event 901001 level=i:80 2>/dev/null ||
  fail "bmsctl event failed"
"$build/tools/bmsctl/bmsctl" help spool >/dev/null 2>&1 &&
  fail "bmsctl has the spool command without the host platform"
event='{"event":901001,"params":[{"name":"level","type":"integer","value":80}]}'
if ! grep -qE "^plovex1 [^ ]+ 1/1 " "$spool" || [ "$(cut -d ' ' -f 4- "$spool")" != "$event" ]; then
  fail "the spool holds: $(cat "$spool")"
fi

[ "$status" -eq 0 ] && rm -rf "$dir"
finish "system platform: built, and its suite listed, without platform/"
