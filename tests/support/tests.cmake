# How a test is added, in every folder of tests/. Included from tests/CMakeLists.txt.
include(GoogleTest)

# A test that cannot be built here, counted as skipped with its reason, so a run says what it did
# not cover. The reason is an argument of its own, never part of the shell's text, so that it
# comes out as written, apostrophes and all.
function(bms_add_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c [[printf 'skipped: %s\n' "$1"; exit 77]] sh "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# One GoogleTest binary per family or platform library, its tests labelled with its name
# (ctest -L file_test). BMS_TEST_PROPERTIES, where set, adds CTest properties to each of them.
# BMS_TEST_MOUNTS, where set, says the binary makes mounts of its own: under an emulator, which
# keeps it from entering a user namespace by itself, it is started in one when not run as root.
function(bms_add_test name)
  add_executable(${name} ${ARGN})
  if(BMS_TEST_MOUNTS AND CMAKE_CROSSCOMPILING_EMULATOR)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/user_namespace.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  target_link_libraries(${name} PRIVATE bms_platform bms_test_support GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${BMS_TEST_CODE_OPTIONS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS ${name} ${BMS_TEST_PROPERTIES})
endfunction()

# The fixed device paths are emulated on mounts of the test binary's own, in the host and the
# cross build alike (testbed.h).
function(bms_add_testbed_test name)
  set(BMS_TEST_MOUNTS ON)
  bms_add_test(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE bms_testbed)
endfunction()
