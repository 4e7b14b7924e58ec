# Builds that do not depend on where the checkout and the build folder lie: neither path lands
# in a binary, so two builds of one tree give the same files and the same ABI description.
# Debug info, __FILE__ and sanitizer reports name sources relative to the checkout (src/...,
# include/...): a debugger started in the checkout finds them, from elsewhere after gdb's
# "directory CHECKOUT". The build folder's map comes last, so that it wins where the build
# folder lies inside the checkout (GCC takes the last match, clang the longest).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# Run paths inside the build tree relative to each binary, not through the build folder.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
