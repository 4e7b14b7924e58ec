#!/usr/bin/env bash
# Runs shellcheck over every shell script the repository tracks (the *.sh files, and the files
# without an extension whose first line starts a shell), with the repository's .shellcheckrc;
# and no line of them wider than 100 columns. Any finding fails.
#   check_shell.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
cd "$source_dir"
if ! command -v shellcheck >/dev/null; then
  fail "shellcheck not found (Debian: shellcheck)"
  exit 1
fi
if ! git ls-files -z >"$work/files" 2>"$work/git.err"; then
  fail "$source_dir is not a git checkout, so its tracked scripts are not known:"
  cat "$work/git.err" >&2
  exit 1
fi

scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  name=${file##*/}
  if [[ $name == *.sh ]] ||
     { [[ $name != *.* ]] && head -n 1 "$file" | grep -qE '^#! *[^ ]*/(env +)?(ba|da)?sh\b'; }; then
    scripts+=("$file")
  fi
done <"$work/files"
if [ ${#scripts[@]} -eq 0 ]; then
  fail "no shell script tracked in $source_dir"
  exit 1
fi

shellcheck "${scripts[@]}" >&2 || fail "shellcheck: findings above"
wide=$(awk 'length > 100 {printf "%s:%d: %d columns\n", FILENAME, FNR, length}' "${scripts[@]}")
[ -z "$wide" ] || fail "lines wider than 100 columns:"$'\n'"$wide"
finish "shellcheck and the 100-column limit: ${#scripts[@]} scripts clean"
