# Hardening of everything the project builds, the shipped library, the platform libraries and
# bmsctl first: checked on the built files by tests/build/hardening/check_hardening.sh.

# Position-independent code everywhere, and executables linked as PIE, so that every load
# address is randomised.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
# Where the compiler has it for the target: clang 14 has none for aarch64.
include(CheckCXXCompilerFlag)
set(CMAKE_REQUIRED_FLAGS -Werror)
check_cxx_compiler_flag(-fstack-clash-protection BMS_HAVE_STACK_CLASH_PROTECTION)
unset(CMAKE_REQUIRED_FLAGS)
if(BMS_HAVE_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
# Fortified calls need the optimiser to know object sizes, and a sanitizer checks the same calls
# more closely: only optimised builds without a sanitizer get them. Any default of the compiler
# is replaced, so the level is the one asked for. The device flags set the platform's level.
if(NOT BMS_SANITIZE AND NOT BMS_SANITIZE_THREAD AND NOT BMS_FUZZ AND NOT BMS_DEVICE_FLAGS)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()

# Read-only relocations after start-up (full RELRO: every symbol bound at load), and a stack
# that cannot be executed.
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
