# The fuzzing build: clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer over
# the library, the platform libraries and the fuzz targets. The libraries stay shared, as on a
# device, so the sanitizer runtime is the shared one, found through the programs' run path.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BMS_FUZZ needs clang and clang++ (libFuzzer): use the fuzz preset")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                OUTPUT_VARIABLE BMS_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined -shared-libsan
                 "LINKER:-rpath,${BMS_SANITIZER_RUNTIME_DIR}")
set(BMS_SANITIZER_FLAGS -fsanitize=address,undefined -shared-libsan)
# libFuzzer itself, linked as an archive rather than through -fsanitize=fuzzer, which would put
# the C++ library ahead of the sanitizer runtime among the libraries a program needs: the
# runtime must come first for its allocator and interceptors to be the ones found.
set(BMS_LIBFUZZER ${BMS_SANITIZER_RUNTIME_DIR}/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a)
