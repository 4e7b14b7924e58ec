# The device's toolchain on this host: Debian's clang 14 with libc++ (libc++-dev, libc++abi-dev)
# and lld, and the platform's device flags (BmsDeviceFlags.cmake). C++ programs link libc++
# through the same -stdlib flag, which clang++ also passes when it links.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()
set(BMS_DEVICE_FLAGS ON CACHE BOOL "Build with the platform's device flags")
