# The exact checks behind the performance budgets: no heap allocation in any call, the system
# calls of the calls a service loops on, and the library's own stack. Included from
# tests/CMakeLists.txt.

# Every call's heap allocations (support/heap_count.h).
set(BMS_TEST_MOUNTS ON)
bms_add_test(alloc_test alloc_test.cpp)
unset(BMS_TEST_MOUNTS)
target_link_libraries(alloc_test PRIVATE platform_cutils platform_plovex bms_heap_count)

# The exact system calls of the calls a service loops on, traced over a probe: with strace on the
# host; under qemu-user with its own -strace, since strace would trace the emulator instead.
add_executable(syscall_probe syscall_probe.cpp)
target_link_libraries(syscall_probe PRIVATE bms_platform bms_warnings)
if(TARGET bms_syscall_trace)
  bms_add_test(syscall_test syscall_test.cpp)
  target_link_libraries(syscall_test PRIVATE bms_syscall_trace)
else()
  bms_add_skipped_test(syscall_sequences "strace not found (Debian: strace)")
endif()
if(TARGET syscall_test)
  target_compile_definitions(syscall_test PRIVATE PROBE_PATH="$<TARGET_FILE:syscall_probe>")
  add_dependencies(syscall_test syscall_probe)
endif()

# The library's own stack, summed over its call chains, stays under 5 KiB.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT BMS_SANITIZED)
  add_test(NAME library_stack
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_stack.sh 5120 $<TARGET_OBJECTS:bms_platform>
    COMMAND_EXPAND_LISTS)
endif()
