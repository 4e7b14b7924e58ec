#!/usr/bin/env bash
# The shell check itself, on a scratch repository: a finding of shellcheck, in a script without
# an extension, and a line of 101 columns each fail it; scripts the repository does not track, or
# that are not shell, are not read; clean scripts pass.
#   check_shell_test.sh CHECK
set -euo pipefail
check=$1
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

repo=$work/repo
mkdir -p "$repo/tools"
git init -q "$repo"
printf '#!/bin/sh\n# A clean script.\necho "$1"\n' >"$repo/tools/clean.sh"
# An argument left unquoted, which shellcheck reports.
printf '#!/usr/bin/env bash\nrm -rf $1\n' >"$repo/tools/run"
printf '#!/usr/bin/env python3\nprint("not shell")  # $1 %s\n' "$(printf 'x%.0s' {1..100})" \
  >"$repo/tools/other"
printf '#!/bin/sh\nrm -rf $1\n' >"$repo/untracked.sh"
git -C "$repo" add tools/clean.sh tools/run tools/other
expect fail 'SC2086' "$check" "$repo"
expect fail 'FAIL: shellcheck: findings above' "$check" "$repo"

printf '#!/usr/bin/env bash\nrm -rf "$1"\n' >"$repo/tools/run"
printf 'echo %s\n' "$(printf 'x%.0s' {1..96})" >>"$repo/tools/clean.sh"
expect fail '^tools/clean\.sh:4: 101 columns$' "$check" "$repo"

sed -i '$d' "$repo/tools/clean.sh"
expect pass '2 scripts clean' "$check" "$repo"
finish "a finding, a script without an extension and a wide line each fail the check"
