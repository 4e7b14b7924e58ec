# Cross build for the device's instruction set and data model with Debian's aarch64 toolchain
# (g++-aarch64-linux-gnu); programs built here run through qemu-user (qemu-user), which finds the
# target's C library under the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BMS_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The aarch64 C library's root")
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${BMS_AARCH64_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${BMS_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
