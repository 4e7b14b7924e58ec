# shellcheck shell=bash
# Sourced by the scripts here, and by the tests' checks, for what they share:
#   $jobs            how many jobs a build or a test run may run at once (the machine's processors)
#   build_preset PRESET [TARGET...]
#                    configures build/PRESET and builds it, or only the TARGETs given; it returns
#                    1 when a step failed, and $failed_step names it (configure or build)
# shellcheck disable=SC2034  # read by the scripts that source this
jobs=$(nproc 2>/dev/null || echo 2)

build_preset() {
  local preset=$1 targets=()
  shift
  [ $# -eq 0 ] || targets=(--target "$@")
  failed_step=configure
  cmake --preset "$preset" || return 1
  failed_step=build
  cmake --build --preset "$preset" "${targets[@]}" -j "$jobs" || return 1
  failed_step=
}
