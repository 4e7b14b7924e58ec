#!/usr/bin/env bash
# Checks that no executable or shared library under the given folders has an empty or relative
# run path entry. The loader reads such an entry from the directory the program was started in
# (an empty one is that directory itself), so a library left there would be loaded in place of
# the real one. An entry is absolute or starts at $ORIGIN. Builds nested in a folder (a folder
# with a CMakeCache.txt of its own) are theirs to check, and objects have no run path.
#   check_runpaths.sh DIR...
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 DIR..."
  exit 2
fi
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# bad_entries PATHS: the entries of a colon-separated run path that are empty or relative, each
# on a line, an empty one as "(empty)".
bad_entries() {
  awk -v paths="$1" 'BEGIN {
    n = split(paths, entry, ":")
    for (i = 1; i <= n; i++) {
      if (entry[i] == "") print "(empty)"
      else if (entry[i] !~ /^(\/|\$ORIGIN(\/|$)|\$\{ORIGIN\}(\/|$))/) print entry[i]
    }
  }'
}

checked=0
for dir in "$@"; do
  while IFS= read -r -d '' file; do
    LC_ALL=C read -r -n 4 magic <"$file" || true
    [ "$magic" = $'\177ELF' ] || continue
    checked=$((checked + 1))
    while IFS= read -r paths; do
      bad=$(bad_entries "$paths")
      [ -z "$bad" ] || fail "$file has a run path entry that is empty or relative:" \
        "$(tr '\n' ' ' <<<"$bad")in [$paths]"
    done < <(readelf --dynamic "$file" 2>/dev/null |
               sed -n 's/.*(R\(UN\)\{0,1\}PATH).*: \[\(.*\)\]$/\2/p')
  done < <(find "$dir" -mindepth 1 -type d -exec test -e '{}/CMakeCache.txt' ';' -prune \
             -o -type f ! -name '*.o' -print0)
done
[ "$checked" -gt 0 ] || fail "no executable or shared library under $*"
finish "every run path entry absolute or from \$ORIGIN, in the ELF files under $* ($checked)"
