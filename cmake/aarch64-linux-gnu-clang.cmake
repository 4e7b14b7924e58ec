# The device's toolchain for its instruction set: clang for aarch64-linux-gnu, libc++'s headers
# and lld under the platform's device flags, over the aarch64 build's C library. Clang finds
# Debian's cross GCC by itself; naming its directory as the sysroot would break the link, since
# its libc.so script names absolute paths. Debian's libc++ for arm64 cannot be had without adding
# that architecture to the machine: programs link with -nostdlib++, so what uses no compiled part
# of libc++ (the library, the platform libraries) links, and the rest only compiles.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/clang-libcxx.cmake)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
foreach(kind IN ITEMS EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -nostdlib++")
endforeach()
