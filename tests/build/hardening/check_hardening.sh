#!/usr/bin/env bash
# Checks that built ELF files carry the hardening the build asks for, from what the files
# themselves say: position-independent (a shared object or a PIE, no text relocations), full
# RELRO (a GNU_RELRO segment and every symbol bound at load), a stack that cannot be executed,
# the stack protector (__stack_chk_fail imported) and fortified libc calls (a __*_chk
# function imported). Builds without optimisation or with a sanitizer have no fortified calls:
# "unfortified" leaves that one check out.
#   check_hardening.sh fortified|unfortified ELF...
set -euo pipefail
mode=${1:-}
shift || true
if [ "$mode" != fortified ] && [ "$mode" != unfortified ] || [ $# -eq 0 ]; then
  echo "usage: check_hardening.sh fortified|unfortified ELF..." >&2
  exit 2
fi
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

for elf in "$@"; do
  missing=()
  header=$(readelf -hW "$elf")
  segments=$(readelf -lW "$elf")
  dynamic=$(readelf -dW "$elf")
  imports=$(readelf --dyn-syms -W "$elf" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')

  grep -qE '^ *Type: +DYN ' <<<"$header" || missing+=("position-independent (type is not DYN)")
  if grep -qE '^ *INTERP ' <<<"$segments"; then
    grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$dynamic" || missing+=("PIE (no PIE flag)")
  fi
  grep -qE '\(TEXTREL\)|\bTEXTREL\b' <<<"$dynamic" &&
    missing+=("position-independent code (TEXTREL)")
  grep -qE '^ *GNU_RELRO ' <<<"$segments" || missing+=("RELRO (no GNU_RELRO segment)")
  grep -qE '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" ||
    missing+=("immediate binding (no BIND_NOW)")
  stack=$(grep -E '^ *GNU_STACK ' <<<"$segments" || true)
  if [ -z "$stack" ]; then
    missing+=("non-executable stack (no GNU_STACK segment)")
  elif awk '{print $(NF-1)}' <<<"$stack" | grep -q E; then
    missing+=("non-executable stack (GNU_STACK is executable)")
  fi
  grep -qx '__stack_chk_fail' <<<"$imports" || missing+=("stack protector (no __stack_chk_fail)")
  # One reader, no pipe: under pipefail a grep -q that stops early can fail the pipe it ends.
  if [ "$mode" = fortified ] &&
     ! awk '/^__.+_chk$/ && $0 != "__stack_chk_fail" {found = 1} END {exit !found}' \
       <<<"$imports"; then
    missing+=("fortified calls (no __*_chk function)")
  fi

  if [ ${#missing[@]} -eq 0 ]; then
    echo "$elf: hardened"
  else
    for m in "${missing[@]}"; do
      fail "$elf: missing $m"
    done
  fi
done
finish "every file carries the hardening asked for"
