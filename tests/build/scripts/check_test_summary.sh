#!/usr/bin/env bash
# What scripts/test.sh says at the end, on a scratch project of its own with real CMake presets
# (deps.sh left out: nothing is installed): every preset runs though one before it failed to
# configure, to build or to pass; each skipped test comes with its reason, a GoogleTest skip's
# and a shell check's alike; a line per preset says passed or the step that failed, with its
# counts and minutes; the exit is 1 when any failed, for one preset alone too.
#   check_test_summary.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

tree=$work/tree
mkdir -p "$tree/scripts"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/lib.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/deps.sh"
chmod +x "$tree/scripts/deps.sh"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(summary LANGUAGES NONE)
enable_testing()
if(FAIL_AT STREQUAL "configure")
  message(FATAL_ERROR "this preset does not configure")
elseif(FAIL_AT STREQUAL "build")
  add_custom_target(fails ALL COMMAND false)
endif()
add_test(NAME passes COMMAND true)
add_test(NAME shell_skip
  COMMAND sh -c "echo starting; echo 'skipped: no bed on this machine'; exit 77")
set_tests_properties(shell_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.GTestSkip COMMAND sh -c [[printf '%s\n' '[ RUN      ] Suite.GTestSkip' \
  'x.cpp:9: Skipped' 'only root can' 'do this' '[  SKIPPED ] Suite.GTestSkip (0 ms)']])
set_tests_properties(Suite.GTestSkip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
if(FAIL_AT STREQUAL "tests")
  add_test(NAME fails COMMAND sh -c "echo broken; exit 1")
endif()
CMAKE
# preset NAME FAIL_AT: a configure, build and test preset of that name.
configure=() build=() test=()
preset() {
  configure+=("{\"name\": \"$1\", \"generator\": \"Ninja\",
                \"binaryDir\": \"\${sourceDir}/build/$1\",
                \"cacheVariables\": {\"FAIL_AT\": \"$2\"}}")
  build+=("{\"name\": \"$1\", \"configurePreset\": \"$1\"}")
  test+=("{\"name\": \"$1\", \"configurePreset\": \"$1\"}")
}
preset good none
preset unconfigured configure
preset unbuilt build
preset red tests
preset last none
join() { local IFS=,; echo "$*"; }
cat >"$tree/CMakePresets.json" <<JSON
{"version": 3,
 "configurePresets": [$(join "${configure[@]}")],
 "buildPresets": [$(join "${build[@]}")],
 "testPresets": [$(join "${test[@]}")]}
JSON

# run NAME PRESET...: test.sh on those presets, its output in $work/NAME.out, its status in
# $work/NAME.status.
run() {
  local name=$1
  shift
  local code=0
  "$tree/scripts/test.sh" "$@" >"$work/$name.out" 2>&1 || code=$?
  echo "$code" >"$work/$name.status"
}
# results NAME: the lines after the results' heading, the minutes left out.
results() {
  sed -n '/^=== results ===$/,$p' "$work/$1.out" | sed '1d; s/ [0-9]*\.[0-9] min$/ min/'
}
# skipped NAME: the lines between the skipped tests' heading and the results'.
skipped() {
  sed -n '/^=== skipped tests, with their reasons ===$/,/^=== results ===$/p' "$work/$1.out" |
    sed '1d; $d'
}
line() { printf '%-18s %-18s %s\n' "$@"; }

run all
[ "$(cat "$work/all.status")" = 1 ] || fail "the whole run exited $(cat "$work/all.status"), not 1"
grep -q '^=== preset last ===$' "$work/all.out" || fail "the presets after a failed one did not run"
grep -Eq ' [0-9]+\.[0-9] min$' "$work/all.out" || fail "no minutes in the results"
same "the results of every preset" - <(results all) <<EOF
$(line good passed "1 passed, 0 failed, 2 skipped, min")
$(line unconfigured "FAILED (configure)" min)
$(line unbuilt "FAILED (build)" min)
$(line red "FAILED (tests)" "1 passed, 1 failed, 2 skipped, min")
$(line last passed "1 passed, 0 failed, 2 skipped, min")
EOF
for preset in good red last; do
  for reason in "shell_skip: no bed on this machine" "Suite.GTestSkip: only root can do this"; do
    skipped all | grep -qxF "$preset: $reason" || fail "no '$preset: $reason' among the skipped"
  done
done
[ "$(skipped all | wc -l)" = 6 ] || fail "not two skipped tests for each preset that ran its tests"

# One preset alone says the same.
run good good
[ "$(cat "$work/good.status")" = 0 ] ||
  fail "a passing preset alone exited $(cat "$work/good.status")"
same "a passing preset's results" - <(results good) \
  <<<"$(line good passed "1 passed, 0 failed, 2 skipped, min")"
[ "$(skipped good | wc -l)" = 2 ] || fail "a preset alone did not list its two skipped tests"
for preset in unconfigured unbuilt red; do
  run "$preset" "$preset"
  [ "$(cat "$work/$preset.status")" = 1 ] ||
    fail "$preset alone exited $(cat "$work/$preset.status"), not 1"
  grep -q "^$preset  *FAILED" "$work/$preset.out" ||
    fail "$preset alone: no line that says it failed"
done
[ "$status" -eq 0 ] || sed 's/^/    /' "$work/all.out" >&2
finish "test.sh runs every preset and says what became of each, its skipped tests' reasons included"
