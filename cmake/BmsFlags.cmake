# Build flags shared by the project's own targets.

if(BMS_SANITIZE)
  # Everything, GoogleTest included, so that the runtimes see every allocation and call.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings as errors for all code of the project, tests and tools included.
add_library(bms_warnings INTERFACE)
target_compile_options(bms_warnings INTERFACE
  -Wall -Wextra -Wformat=2 -Wshadow -Wcast-qual -Wundef -Werror)

# The library and the platform libraries need no C++ runtime: no exceptions, no RTTI, nothing
# exported but what is marked, and no library linked that is not used.
add_library(bms_runtime_free INTERFACE)
target_compile_options(bms_runtime_free INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
target_link_options(bms_runtime_free INTERFACE -Wl,--as-needed -Wl,--no-undefined)
target_link_libraries(bms_runtime_free INTERFACE bms_warnings)

# A shared library whose exported symbols are exactly those its version script names.
function(bms_version_script target script)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
