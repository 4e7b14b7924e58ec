# The device's toolchain for its instruction set: clang for aarch64-linux-gnu, libc++ and lld
# under the platform's device flags (clang-libcxx.cmake), over Debian's aarch64 C library
# (libc6-dev-arm64-cross, with libgcc-12-dev-arm64-cross's start files, where clang finds it by
# itself: naming /usr/aarch64-linux-gnu as the sysroot would break the link, since its libc.so
# script names absolute paths). Programs run through qemu-user, which finds that C library
# under -L.
#
# libc++, libc++abi and libunwind for arm64 are Debian's packages unpacked into the build by
# scripts/deps.sh, never installed: they would take the paths of the amd64 ones. Their headers
# are the same files as the amd64 libc++'s, which clang finds by itself. Every link takes the
# three archives, as a device module with libc++_static does: a program needs nothing of them at
# run time, and a library takes only what it uses (the library, nothing).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BMS_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The aarch64 C library's root")
get_filename_component(bms_libcxx_dir ${CMAKE_CURRENT_LIST_DIR}/../build/arm64-libc++ ABSOLUTE)
set(BMS_ARM64_LIBCXX_DIR ${bms_libcxx_dir} CACHE PATH
    "Where scripts/deps.sh unpacked Debian's arm64 libc++, libc++abi and libunwind")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BMS_AARCH64_SYSROOT BMS_ARM64_LIBCXX_DIR)

include(${CMAKE_CURRENT_LIST_DIR}/clang-libcxx.cmake)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${BMS_AARCH64_SYSROOT})

file(GLOB bms_libcxx_dir ${BMS_ARM64_LIBCXX_DIR}/usr/lib/llvm-*/lib)
set(bms_libcxx_archives "")
foreach(archive IN ITEMS libc++.a libc++abi.a libunwind.a)
  if(NOT EXISTS "${bms_libcxx_dir}/${archive}")
    message(FATAL_ERROR "No arm64 ${archive} under ${BMS_ARM64_LIBCXX_DIR}: "
                        "scripts/deps.sh aarch64 fetches it")
  endif()
  string(APPEND bms_libcxx_archives " ${bms_libcxx_dir}/${archive}")
endforeach()
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "${bms_libcxx_archives}")
foreach(kind IN ITEMS EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -nostdlib++ -static-libgcc")
endforeach()

set(CMAKE_FIND_ROOT_PATH ${BMS_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
