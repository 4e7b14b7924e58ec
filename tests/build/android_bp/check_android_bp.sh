#!/usr/bin/env bash
# Fails when Android.bp and the CMake build disagree on the library's sources, version script,
# exported include directory or warning flags, or on bmsctl's sources or definitions (the
# version it prints). MANIFEST is what the CMake build uses, written by CMake at generate time
# as KEY=VALUE lines (see CMakeLists.txt beside this script).
#   check_android_bp.sh ANDROID_BP MANIFEST
set -euo pipefail
bp=$1
manifest=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# Reads the Blueprint file: one "MODULE.PROPERTY=VALUE" line per string (a list gives a line per
# item, a module's defaults are merged in). Comments, nested maps and non-string values are
# skipped; what it cannot read is an error, so a reformatted file cannot pass by being ignored.
read_blueprint() {
  awk '
    function fail(what) {
      printf "%s: cannot read %s\n", FILENAME, what > "/dev/stderr"
      bad = 1
      exit 1
    }
    # The next token: the first `len` characters of what is left of the line.
    function take(len) { tok[++n] = substr(line, 1, len); line = substr(line, len + 1) }
    function unquoted(text) { return substr(text, 2, length(text) - 2) }
    {
      line = $0
      while (length(line) > 0) {
        if (match(line, /^[ \t]+/)) { line = substr(line, RLENGTH + 1); continue }
        if (substr(line, 1, 2) == "//") break
        if (match(line, /^"([^"\\]|\\.)*"/)) { take(RLENGTH); continue }
        if (match(line, /^[A-Za-z0-9_.+-]+/)) { take(RLENGTH); continue }
        if (match(line, /^[{}\[\]:,=]/)) { take(1); continue }
        fail("line " FNR ": " line)
      }
    }
    END {
      if (bad) exit 1
      i = 1
      while (i <= n) {
        type = tok[i++]
        if (tok[i++] != "{") fail("the module " type)
        delete props; count = 0; depth = 1; name = ""
        while (depth > 0) {
          if (i > n) fail("the end of the module " type)
          t = tok[i++]
          if (t == "}") { depth--; if (tok[i] == ",") i++; continue }
          key = t
          if (tok[i++] != ":") fail("the property " key)
          v = tok[i++]
          if (v == "{") { depth++; continue }   # a nested map: its properties are not ours
          if (v == "[") {
            while (tok[i] != "]") {
              if (i > n) fail("the list " key)
              if (tok[i] ~ /^"/ && depth == 1) props[++count] = key "=" unquoted(tok[i])
              i++
              if (tok[i] == ",") i++
            }
            i++
          } else if (v ~ /^"/ && depth == 1) {
            props[++count] = key "=" unquoted(v)
            if (key == "name") name = unquoted(v)
          }
          if (tok[i] == ",") i++
        }
        if (name == "") fail("a module of type " type " without a name")
        for (k = 1; k <= count; k++) {
          if (props[k] ~ /^defaults=/) { d = substr(props[k], 10); uses[name] = uses[name] " " d }
          else { out[name] = out[name] props[k] "\n" }
        }
      }
      for (m in out) {
        text = out[m]
        split(uses[m], ds, " ")
        for (j in ds) text = text out[ds[j]]
        lines = split(text, ls, "\n")
        for (k = 1; k <= lines; k++) if (ls[k] != "") print m "." ls[k]
      }
    }
  ' "$1"
}

blueprint=$(read_blueprint "$bp")
# compare KEY MODULE.PROPERTY [FILTER]: the manifest's KEY values against Android.bp's.
compare() {
  local key=$1 property=$2 filter=${3:-.}
  local want have
  want=$(sed -n "s/^$key=//p" "$manifest" | sort)
  have=$(printf '%s\n' "$blueprint" | sed -n "s/^$property=//p" |
         { grep -E -- "$filter" || true; } | sort)
  if [ -z "$want" ]; then
    fail "the CMake build names no $key (manifest $manifest)"
  elif [ "$want" != "$have" ]; then
    fail "$property in $bp differs from the CMake build's $key" \
      "(< CMake only, > Android.bp only):"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$have") | grep '^[<>]' >&2 || true
  fi
}
compare library_source libbms_platform.srcs
compare version_script libbms_platform.version_script
compare include_dir libbms_platform.export_include_dirs
compare warning libbms_platform.cflags '^-W'
compare bmsctl_source bmsctl.srcs
compare bmsctl_define bmsctl.cflags '^-D'
finish "Android.bp names the CMake build's sources, version script, include directory," \
  "warnings and bmsctl's definitions"
