# Reliability and security checks: the hardening of the shipped binaries, the stress test, the
# all-functions table of bad input, platform failures, and static analysis.

# Read from the built files. Unoptimised and sanitized builds have no fortified calls.
add_test(NAME hardened_binaries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.sh
          $<IF:$<OR:$<BOOL:${BMS_SANITIZED}>,$<CONFIG:Debug>>,unfortified,fortified>
          $<TARGET_FILE:bms_platform> $<TARGET_FILE:platform_log> $<TARGET_FILE:platform_safestr>
          $<TARGET_FILE:platform_cutils> $<TARGET_FILE:platform_plovex> $<TARGET_FILE:bmsctl>)
