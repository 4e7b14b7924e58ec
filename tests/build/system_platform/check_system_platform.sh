#!/usr/bin/env bash
# Builds the library against a platform that is not in the build (BMS_PLATFORM=system): this
# host build's platform libraries are installed into a prefix of their own, which a fresh build
# of the source tree is pointed at, with the commands docs/device-build.md shows. That build
# makes everything and passes its whole suite; nothing of platform/ may take part, and the
# library and bmsctl must load the staged platform libraries. Configuring with a prefix that
# lacks a piece, or with a mode that does not exist, must fail and say what is wrong.
#   check_system_platform.sh HOST_BUILD SOURCE_DIR GENERATOR MAKE_PROGRAM BUILD_TYPE C_COMPILER
#                            CXX_COMPILER
set -euo pipefail
host_build=$1
source=$2
generator=$3
make_program=$4
build_type=$5
cc=$6
cxx=$7
doc=$source/docs/device-build.md
# shellcheck source=../../support/check.sh
. "$(dirname "$0")/../../support/check.sh"
# The builds are made in the host build, not the scratch folder, and kept there when the check
# fails, for a look at their logs.
dir=$host_build/system_platform
rm -rf "$dir"
mkdir -p "$dir"
# The prefix is outside the checkout, as the doc's is: the build's binaries name it in their
# RUNPATH, and a binary that names the checkout fails a check of the suite.
stage=$work/stage
build=$dir/build

cmake --install "$host_build" --component platform --prefix "$stage" >/dev/null
libs=(liblog.so libsafestr.so libcutils.so libplovex.so)

# configure BUILD_DIR ARGS...: a build of the source tree as the host build's compilers make it.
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
# The host controls are needed by the tests only: without them, as on a device, the library
# and bmsctl build; a build with the tests is refused.
controls=$(partial_stage no_controls include/plovex_host.h include/cutils/properties_host.h)
expect_refused no_controls \
  '^    <plovex_host\.h> \(a host control of libplovex\.so, for the tests\)$' \
  -DBMS_PLATFORM=system -DCMAKE_PREFIX_PATH="$controls"
if ! { configure "$dir/library_only" -DBMS_PLATFORM=system -DCMAKE_PREFIX_PATH="$controls" \
         -DBUILD_TESTING=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
         -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF &&
       cmake --build "$dir/library_only" -j "$jobs" --target bmsctl; } \
     >"$dir/library_only.log" 2>&1; then
  tail -n 50 "$dir/library_only.log"
  fail "library_only: the library and bmsctl need neither the host controls nor the tests"
fi

# The build itself, made and tested with docs/device-build.md's own commands: its block after
# the host build, on this check's prefix and folders. The doc's ctest runs the whole suite.
awk '/^The host platform makes such a prefix itself/ {on = 1}
     on && /^```sh$/ {sh = 1; next}
     sh && /^```$/ {exit}
     sh && !/^cmake --preset/' "$doc" >"$dir/doc.sh"
for want in -DBMS_PLATFORM=system '^cmake --build build/system' 'ctest --test-dir build/system'
do
  grep -q -- "$want" "$dir/doc.sh" ||
    { fail "no '$want' among the system build's commands in $doc:"; cat "$dir/doc.sh"; exit 1; }
done
# The doc's folders first, as words: the paths put in their place contain build/default.
sed -i -e "s| build/system| $build|g" -e "s| build/default| $host_build|g" \
  -e "s|/tmp/platform|$stage|g" "$dir/doc.sh"
echo "docs/device-build.md's commands, as run:"
sed 's/^/    /' "$dir/doc.sh"
# Other tests run beside this one: a few jobs each for the build and its tests.
(cd "$source" && CMAKE_BUILD_PARALLEL_LEVEL=4 CTEST_PARALLEL_LEVEL=4 \
  bash -euo pipefail "$dir/doc.sh") >"$dir/doc.log" 2>&1 ||
  { grep -E '^FAIL|\*\*\*|^CMake Error|error:' "$dir/doc.log" | tail -n 40
    fail "docs/device-build.md's commands failed (all of it: $dir/doc.log)"; exit 1; }
grep -E '^[0-9]+% tests passed' "$dir/doc.log"

# No part of platform/ was configured, compiled or put on an include path, and no platform
# library was built; the staged headers were used instead.
[ -e "$build/platform" ] && fail "platform/ was added to the build"
grep -m 3 -F "$source/platform/" "$build/compile_commands.json" &&
  fail "compile commands name platform/"
grep -qF "$stage/include" "$build/compile_commands.json" ||
  fail "no compile command uses the staged headers"
built=$(find "$build" -name 'lib*.so*' ! -name 'libbms_platform.so*' ! -path "*/googletest/*")
[ -n "$built" ] && fail "platform libraries were built:" "$built"

# The library and bmsctl load each platform library from the prefix, and dynamically.
for elf in "$build/src/libbms_platform.so" "$build/tools/bmsctl/bmsctl"; do
  resolved=$(ldd "$elf")
  for lib in "${libs[@]}"; do
    [ "$(awk -v lib="$lib" '$1 == lib {print $3}' <<<"$resolved")" = "$stage/lib/$lib" ] ||
      fail "$(basename "$elf") does not load $lib from $stage/lib:"$'\n'"$resolved"
  done
done

# Among the suite it ran: the tests of the families over the staged platform, with its host
# controls; the C program; the checks of the built library (its exports and needs, ABI, stack and
# hardening, that of the platform left to whoever built it) and of the package installed without
# the platform.
tests=(file_test property_test bigdata_test log_test thread_test)
for t in "${tests[@]}"; do
  count=$(ctest --test-dir "$build" -N -L "^$t\$" | sed -n 's/^Total Tests: //p')
  [ "${count:-0}" -gt 0 ] || fail "no test of $t ran"
done
checks=(c_program library_exports_and_needs abi_baseline library_stack hardened_binaries
        install_package)
checks_re="^($(IFS='|'; echo "${checks[*]}"))\$"
count=$(ctest --test-dir "$build" -N -R "$checks_re" | sed -n 's/^Total Tests: //p')
[ "$count" = ${#checks[@]} ] || fail "expected ${#checks[@]} checks, found ${count:-none}"
# The analysis of platform/ has nothing to look at here.
count=$(ctest --test-dir "$build" -N -R '^static_analysis$' | sed -n 's/^Total Tests: //p')
[ "$count" = 0 ] || fail "static_analysis is a test of a build without platform/"

# bmsctl reports an event through the staged telemetry library; the host build's bmsctl reads it
# back, as this one, like a device's, has no spool command.
spool=$dir/telemetry.spool
BMS_TELEMETRY_SPOOL=$spool "$build/tools/bmsctl/bmsctl" event 901001 level=i:80 2>/dev/null ||
  fail "bmsctl event failed"
"$build/tools/bmsctl/bmsctl" help spool >/dev/null 2>&1 &&
  fail "bmsctl has the spool command without the host platform"
json=$("$host_build/tools/bmsctl/bmsctl" spool "$spool" 2>&1) || fail "bmsctl spool failed"
[ "$json" = '{"event":901001,"params":[{"name":"level","type":"integer","value":80}]}' ] ||
  fail "bmsctl spool printed: $json"

[ "$status" -eq 0 ] && rm -rf "$dir"
finish "system platform: built and passed without platform/"
