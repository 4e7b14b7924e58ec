#!/usr/bin/env bash
# Builds and runs the whole test suite once per test preset: the normal build (with the static
# analysis), the same under AddressSanitizer and UndefinedBehaviorSanitizer, the 64-bit Arm build
# with the device's toolchain (clang, libc++, lld and the platform's device flags) run through
# qemu-aarch64, under ThreadSanitizer, with the device's toolchain on x86_64, against the host
# platform installed as a system's; then the fuzz targets, each for a fixed number of inputs.
# Each preset needs only its own packages
# (scripts/deps.sh). A few presets:
#   scripts/test.sh asan tsan
# Every preset named runs, whatever became of the one before. At the end come the skipped tests,
# each with its reason, then a line per preset: passed, or the step that failed, with the counts
# of its tests and its minutes. The exit is 1 when any preset's configure, build or tests failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
scripts/deps.sh || exit

# The test presets, in the order CMakePresets.json gives them; a name that is not one is refused
# before anything is built.
mapfile -t known < <(ctest --list-presets | sed -n 's/^ *"\(.*\)".*/\1/p')
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=("${known[@]}")
for preset in "${presets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$preset"; then
    if cmake --list-presets=build | grep -qF "\"$preset\""; then
      echo "test.sh: preset '$preset' builds without tests; build it with:" \
           "cmake --preset $preset && cmake --build --preset $preset" >&2
    else
      echo "test.sh: no preset '$preset'" >&2
    fi
    echo "test.sh: the test presets are: ${known[*]}" >&2
    exit 2
  fi
done
scripts/deps.sh "${presets[@]}" || exit

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# skip_reasons CTEST_OUTPUT LAST_TEST_LOG: "NAME: REASON", a line per test that ctest's closing
# list says did not run as skipped or disabled. The reason is in the test's own output, which
# only the build's Testing/Temporary/LastTest.log keeps: GoogleTest's message after "Skipped",
# a shell check's "skipped: " line, or else the output's last line.
skip_reasons() {
  awk '/^The following tests did not run:$/ { list = 1; next }
       list && !/^[[:space:]]+[0-9]+ - / { list = 0 }
       list && sub(/ \((Skipped|Disabled)\)$/, "") { sub(/^[[:space:]]+[0-9]+ - /, ""); print }' \
    "$1" >"$logs/skipped"
  [ -s "$logs/skipped" ] || return 0
  touch "$2"
  awk 'FNR == NR { wanted[$0] = 1; next }
       function say(reason) {
         if (!(name in wanted)) return
         print name ": " (reason == "" ? "no reason given" : reason)
         delete wanted[name]
       }
       /^[0-9]+\/[0-9]+ Testing: / {
         name = substr($0, index($0, " Testing: ") + 10)
         output = gtest = shell = last = ""; in_gtest = 0
         next
       }
       name != "" && $0 == "Output:" { output = 1; getline; next }
       output && $0 == "<end of output>" {
         say(gtest != "" ? gtest : shell != "" ? shell : last)
         output = 0; name = ""
         next
       }
       output && in_gtest {
         if (/^\[  SKIPPED \]/) in_gtest = 0
         else if ($0 != "") gtest = gtest (gtest == "" ? "" : " ") $0
         next
       }
       output && /: Skipped$/ { in_gtest = 1; next }
       output && /^skipped: / { shell = substr($0, 10) }
       output && $0 != "" { last = $0 }
       END { for (name in wanted) print name ": no output kept" }' "$logs/skipped" "$2"
}

status=0
results=()
for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  start=$SECONDS
  # Each preset builds in build/PRESET (CMakePresets.json); a log left from an earlier run would
  # speak for tests that did not run this time.
  last_test=build/$preset/Testing/Temporary/LastTest.log
  out=$logs/$preset.ctest
  : >"$out"
  failed=
  if ! build_preset "$preset"; then
    failed=$failed_step
  else
    rm -f "$last_test"
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$out" || failed=tests
  fi
  minutes=$(awk -v s=$((SECONDS - start)) 'BEGIN { printf "%.1f", s / 60 }')
  skip_reasons "$out" "$last_test" >"$logs/$preset.skipped"
  counts=
  # ctest's closing count: "N% tests passed, F tests failed out of T".
  summary='^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$'
  total=$(sed -n "s/$summary/\2/p" "$out")
  if [ -n "$total" ]; then
    failures=$(sed -n "s/$summary/\1/p" "$out")
    skips=$(wc -l <"$logs/$preset.skipped")
    counts="$((total - failures - skips)) passed, $failures failed, $skips skipped, "
  elif [ -z "$failed" ] || [ "$failed" = tests ]; then
    # ctest ended before its summary: refused its preset, or found no tests.
    failed=tests
    counts="no test results, "
  fi
  if [ -n "$failed" ]; then
    status=1
    verdict="FAILED ($failed)"
  else
    verdict=passed
  fi
  results+=("$(printf '%-18s %-18s %s%s min' "$preset" "$verdict" "$counts" "$minutes")")
done

echo "=== skipped tests, with their reasons ==="
for preset in "${presets[@]}"; do
  sed "s/^/$preset: /" "$logs/$preset.skipped"
done
echo "=== results ==="
printf '%s\n' "${results[@]}"
exit "$status"
