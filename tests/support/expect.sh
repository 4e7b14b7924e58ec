# shellcheck shell=bash disable=SC2034   # status is read by the sourcing script
# Sourced by the scripts that test the build's own checks. Gives them a scratch folder $work,
# removed at exit, and expect, which runs one check and sets status=1 unless the check ends as
# wanted and prints the line wanted, and planted, which runs a check on a copy of a file with a
# fault planted by a sed script.
#   expect pass|fail LINE COMMAND...   (LINE: an extended regular expression)
#   planted FILE SED_SCRIPT LINE COMMAND...   (COMMAND's argument @ is the changed copy)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
expect() {
  local want=$1 line=$2 got
  shift 2
  if "$@" >"$work/expect.out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ] || ! grep -qE -- "$line" "$work/expect.out"; then
    echo "expected $want with a line matching '$line' from: $*"
    echo "it did $got, saying:"
    sed 's/^/    /' "$work/expect.out"
    status=1
  fi
}
planted() {
  local file=$1 script=$2 line=$3 copy arg args=()
  shift 3
  copy=$work/planted.$(basename "$file")
  sed -e "$script" "$file" >"$copy"
  if cmp -s "$file" "$copy"; then
    echo "the change '$script' left $file as it was"
    status=1
  fi
  for arg in "$@"; do
    [ "$arg" = @ ] && arg=$copy
    args+=("$arg")
  done
  expect fail "$line" "${args[@]}"
}
