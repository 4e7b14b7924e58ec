# shellcheck shell=bash
# Sourced by every shell check of tests/, after its arguments are read:
#   . "$(dirname "$0")/../../support/check.sh"
# It gives the check:
#   $work            a scratch folder of its own, removed when the check exits
#   $jobs            how many jobs a check may run at once (the machine's processors)
#   $status          0, and 1 once anything failed; end the check with: finish [MESSAGE]
#   fail TEXT...     says "FAIL: TEXT" on standard error and marks the check failed
#   same WHAT EXPECTED ACTUAL
#                    fails with the difference unless the two files are the same
#   expect pass|fail LINE COMMAND...
#                    runs COMMAND and fails unless it ends as wanted and prints a line that
#                    matches LINE (an extended regular expression); for a check's own test
#   planted FILE SED_SCRIPT LINE COMMAND...
#                    runs COMMAND on a copy of FILE with a fault planted by SED_SCRIPT (the
#                    argument @ stands for the copy) and fails unless it fails with LINE
#   finish [MESSAGE] exits with $status, saying MESSAGE first when nothing failed
#   test_files BUILD_DIR
#                    prints a folder of the check's own whose CTestTestfile.cmake is the build's,
#                    its folders named in full: ctest --test-dir on it lists or runs the build's
#                    tests and keeps its log there, not in the build, whose own run writes one
# A check that cannot go on after a failure says so with fail, then exits 1.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

same() {
  if ! cmp -s "$2" "$3"; then
    diff -u "$2" "$3" >&2 || true
    fail "$1"
  fi
}

expect() {
  local want=$1 line=$2 got
  shift 2
  if "$@" >"$work/expect.out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ] || ! grep -qE -- "$line" "$work/expect.out"; then
    fail "expected $want with a line matching '$line' from: $*"
    echo "it did $got, saying:" >&2
    sed 's/^/    /' "$work/expect.out" >&2
  fi
}

planted() {
  local file=$1 script=$2 line=$3 copy arg args=()
  shift 3
  copy=$work/planted.$(basename "$file")
  sed -e "$script" "$file" >"$copy"
  if cmp -s "$file" "$copy"; then
    fail "the change '$script' left $file as it was"
  fi
  for arg in "$@"; do
    [ "$arg" = @ ] && arg=$copy
    args+=("$arg")
  done
  expect fail "$line" "${args[@]}"
}

finish() {
  if [ "$status" -eq 0 ] && [ $# -gt 0 ]; then
    echo "$*"
  fi
  exit "$status"
}

test_files() {
  local dir
  dir=$(mktemp -d "$work/tests.XXXXXX")
  sed -E "s|^subdirs\\(\"([^/\"][^\"]*)\"\\)$|subdirs(\"$1/\\1\")|" "$1/CTestTestfile.cmake" \
    >"$dir/CTestTestfile.cmake"
  echo "$dir"
}

# bed_command BMSBED [EMULATOR...]: the words that start the build's bmsbed, in `bed_words`:
# in a cross build through the emulator, inside a user namespace made for it by this machine's
# unshare, as qemu-user's threads keep bmsbed from making one.
bed_command() {
  local bmsbed=$1
  shift
  bed_words=("$@" "$bmsbed")
  if [ $# -gt 0 ]; then
    bed_words=(unshare --user --map-root-user "${bed_words[@]}")
  fi
}

# skip_without_bed FILE: a run whose standard error, FILE, says bmsbed had no namespaces skips
# the check with that reason.
skip_without_bed() {
  if grep -q namespaces "$1"; then
    echo "skipped: no bed on this machine: $(cat "$1")"
    exit 77
  fi
}
