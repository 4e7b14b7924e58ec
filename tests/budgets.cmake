# The exact checks behind the performance budgets: no heap allocation in any call, the system
# calls of the calls a service loops on, and the library's own stack. Included from
# tests/CMakeLists.txt.

# Mounts of a process's own, for emulated device paths that nothing is interposed on (the test
# bed of tests/CMakeLists.txt, the allocation test here, the benchmarks in bench/).
add_library(bms_private_mounts STATIC support/private_mounts.cpp)
target_include_directories(bms_private_mounts PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bms_private_mounts PRIVATE bms_warnings)

# Every call's heap allocations, counted by a malloc of the test program's own, or by the
# sanitizer's hooks where the sanitizer owns malloc.
set(BMS_TEST_MOUNTS ON)
bms_add_test(alloc_test alloc_test.cpp support/heap_count.cpp
  $<IF:$<BOOL:${BMS_SANITIZED}>,support/heap_count_sanitizer.cpp,support/heap_count_malloc.cpp>)
unset(BMS_TEST_MOUNTS)
target_link_libraries(alloc_test PRIVATE platform_cutils platform_plovex bms_private_mounts)

# The exact system calls of the calls a service loops on, traced over a probe: with strace on the
# host; under qemu-user with its own -strace, since strace would trace the emulator instead.
add_executable(syscall_probe syscall_probe.cpp)
target_link_libraries(syscall_probe PRIVATE bms_platform bms_warnings)
find_program(BMS_STRACE strace)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  bms_add_test(syscall_test syscall_test.cpp support/syscall_trace.cpp
               support/syscall_trace_qemu.cpp)
elseif(BMS_STRACE)
  bms_add_test(syscall_test syscall_test.cpp support/syscall_trace.cpp
               support/syscall_trace_strace.cpp)
  target_compile_definitions(syscall_test PRIVATE STRACE_PATH="${BMS_STRACE}")
else()
  add_test(NAME syscall_sequences
    COMMAND sh -c "echo 'skipped: strace not found (Debian: strace)'; exit 77")
  set_tests_properties(syscall_sequences PROPERTIES SKIP_RETURN_CODE 77)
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
