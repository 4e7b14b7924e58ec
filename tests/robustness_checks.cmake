# Reliability and security checks: the hardening of the shipped binaries, the stress test, the
# all-functions table of bad input, platform failures, and static analysis.

# Read from the built files. Unoptimised and sanitized builds have no fortified calls, nor has
# the library at the device flags' level 2 on glibc (its one, realpath, needs level 3 here). The
# platform libraries only where this build makes them (BMS_PLATFORM=host).
set(platform_files "")
if(BMS_PLATFORM STREQUAL "host")
  set(platform_files $<TARGET_FILE:platform_log> $<TARGET_FILE:platform_safestr>
                     $<TARGET_FILE:platform_cutils> $<TARGET_FILE:platform_plovex>)
endif()
add_test(NAME hardened_binaries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.sh
          $<IF:$<OR:$<BOOL:${BMS_SANITIZED}>,$<CONFIG:Debug>,$<BOOL:${BMS_DEVICE_FLAGS}>>,unfortified,fortified>
          $<TARGET_FILE:bms_platform> ${platform_files} $<TARGET_FILE:bmsctl>)

# clang-tidy and cppcheck on src/ and platform/, with the compile commands of this build. Once,
# in the host build that is neither sanitized nor crossed, and builds platform/.
if(NOT BMS_SANITIZED AND NOT CMAKE_CROSSCOMPILING AND BMS_PLATFORM STREQUAL "host")
  add_test(NAME static_analysis
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_static.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(static_analysis PROPERTIES TIMEOUT 900)
endif()

# Every family from 16 threads at once; the fixed device paths on their own, on the emulated
# /sys and /dev. The tsan preset runs both under ThreadSanitizer.
set(BMS_TEST_PROPERTIES TIMEOUT 600)
bms_add_test(stress_test stress_test.cpp)
target_link_libraries(stress_test PRIVATE bms_stress)
target_link_libraries(stress_test PRIVATE platform_cutils)
bms_add_testbed_test(stress_device_test stress_device_test.cpp)
target_link_libraries(stress_device_test PRIVATE bms_stress)
unset(BMS_TEST_PROPERTIES)

# One table of bad input over all 50 functions, the fixed device paths an empty test bed.
bms_add_testbed_test(all_functions_test all_functions_test.cpp)
target_link_libraries(all_functions_test PRIVATE platform_cutils)
target_compile_definitions(all_functions_test PRIVATE
  BMS_VERSION_SCRIPT="${PROJECT_SOURCE_DIR}/src/libbms_platform.map")

# Failures a real machine produces: lowered limits in forked children, /dev/full, directories,
# files that vanish, link loops. Not on the test bed, which would hide the real /dev/full.
bms_add_test(platform_failure_test platform_failure_test.cpp)
target_link_libraries(platform_failure_test PRIVATE platform_cutils)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(platform_failure_test PRIVATE BMS_TEST_UNDER_EMULATOR)
endif()
