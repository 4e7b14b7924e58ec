# The flags the platform's build system gives every device module, for the device-toolchain
# build (clang, libc++, lld): its common and device C flags and C++ flags ahead of the module's
# own, as it orders them, the flags it lets no module override after them, and its device linker
# flags. Included from BmsFlags.cmake, in the root's scope, when BMS_DEVICE_FLAGS is on. docs/device-build.md lists
# every flag with where it comes from, and the test device_toolchain_flags keeps the two in step.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BMS_DEVICE_FLAGS needs clang and clang++: use the device-toolchain preset")
endif()

# The platform's standards: a module that sets none (Android.bp does not) gets these.
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS ON)
set(CMAKE_CXX_EXTENSIONS ON)

set(bms_device_cflags
  # Common to every module.
  -DANDROID -fmessage-length=0 -W -Wall -Wno-unused -Winit-self -Wpointer-arith
  -Wunreachable-code-loop-increment -no-canonical-prefixes -DNDEBUG -UDEBUG -fno-exceptions
  -Wno-multichar -O2 -g -fdebug-default-version=5 -fno-strict-aliasing -Werror=date-time
  -Werror=pragma-pack -Werror=pragma-pack-suspicious-include -Werror=string-plus-int
  -Werror=unreachable-code-loop-increment -D__compiler_offsetof=__builtin_offsetof -faddrsig
  -fcommon -Werror=int-conversion -fexperimental-new-pass-manager -Wno-reserved-id-macro
  -fcolor-diagnostics -Wno-sign-compare -Wno-defaulted-function-deleted
  -Wno-inconsistent-missing-override -Wno-c99-designator -Wno-gnu-designator
  -Wno-gnu-folding-constant -Wunguarded-availability -D__ANDROID_UNAVAILABLE_SYMBOLS_ARE_WEAK__
  -ffp-contract=off -fdebug-prefix-map=/proc/self/cwd=
  -ftrivial-auto-var-init=zero
  -enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang
  # Device modules.
  -ffunction-sections -fdata-sections -fno-short-enums -funwind-tables -fstack-protector-strong
  -Wa,--noexecstack -D_FORTIFY_SOURCE=2 -Wstrict-aliasing=2 -Werror=return-type
  -Werror=non-virtual-dtor -Werror=address -Werror=sequence-point -Werror=format-security
  -fdebug-info-for-profiling)
set(bms_device_cppflags
  -Wsign-promo -Wimplicit-fallthrough -D_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS
  -Wno-gnu-include-next -fvisibility-inlines-hidden)
set(bms_device_no_override_cflags
  -Werror=bool-operation -Werror=implicit-int-float-conversion -Werror=int-in-bool-context
  -Werror=int-to-pointer-cast -Werror=pointer-to-int-cast -Werror=string-compare
  -Werror=xor-used-as-pow -Wno-void-pointer-to-enum-cast -Wno-void-pointer-to-int-cast
  -Wno-pointer-to-int-cast -Werror=fortify-source -Werror=address-of-temporary
  -Werror=return-type -Wno-tautological-constant-compare -Wno-tautological-type-limit-compare
  -Wno-reorder-init-list -Wno-implicit-int-float-conversion -Wno-sizeof-array-div
  -Wno-tautological-overlap-compare -Wno-deprecated-copy -Wno-range-loop-construct
  -Wno-misleading-indentation -Wno-zero-as-null-pointer-constant
  -Wno-deprecated-anon-enum-enum-conversion -Wno-string-compare -Wno-pessimizing-move
  -Wno-non-c-typedef-for-linkage -Wno-align-mismatch -Wno-error=unused-but-set-variable
  -Wno-error=unused-but-set-parameter)
set(bms_device_ldflags
  -Wl,-z,noexecstack -Wl,-z,relro -Wl,-z,now -Wl,--build-id=md5 -Wl,--fatal-warnings
  -Wl,--no-undefined-version -Wl,--exclude-libs,libgcc.a -Wl,--exclude-libs,libgcc_stripped.a
  -Wl,--exclude-libs,libunwind_llvm.a -Wl,--exclude-libs,libunwind.a -Wl,--icf=safe
  -fuse-ld=lld)
# The 64-bit Arm device's own, for the armv8-a variant.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  list(APPEND bms_device_cflags -Werror=implicit-function-declaration -march=armv8-a)
  list(APPEND bms_device_ldflags -Wl,--hash-style=gnu -Wl,-z,separate-code
       -Wl,-z,max-page-size=4096)
endif()

list(TRANSFORM bms_device_cppflags REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
add_compile_options(${bms_device_cflags} ${bms_device_cppflags})
add_link_options(${bms_device_ldflags})
# After every flag of the target, as the platform puts them: a module cannot undo them.
list(JOIN bms_device_no_override_cflags " " no_override)
foreach(lang IN ITEMS C CXX)
  set(CMAKE_${lang}_COMPILE_OBJECT
    "<CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> ${no_override} -o <OBJECT> -c <SOURCE>")
endforeach()
