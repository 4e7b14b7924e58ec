# Build flags shared by the project's own targets.

option(BMS_SANITIZE_THREAD "Build everything with ThreadSanitizer" OFF)
option(BMS_FUZZ "Build the library and the fuzz targets with clang, libFuzzer and sanitizers" OFF)
if(BMS_SANITIZE AND BMS_SANITIZE_THREAD)
  message(FATAL_ERROR "BMS_SANITIZE and BMS_SANITIZE_THREAD exclude each other")
endif()

option(BMS_DEVICE_FLAGS "Build with the platform's device flags (clang, libc++, lld)" OFF)
# Ahead of the project's own flags, as the platform orders them.
if(BMS_DEVICE_FLAGS)
  include(${CMAKE_CURRENT_LIST_DIR}/BmsDeviceFlags.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/BmsHardening.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/BmsReproducible.cmake)

# Everything, GoogleTest included, so that the runtimes see every allocation and call. A user's
# program built against a sanitized library needs the same flags (BMS_SANITIZER_FLAGS).
set(BMS_SANITIZER_FLAGS "")
if(BMS_SANITIZE)
  set(BMS_SANITIZER_FLAGS -fsanitize=address,undefined)
elseif(BMS_SANITIZE_THREAD)
  set(BMS_SANITIZER_FLAGS -fsanitize=thread)
endif()
if(BMS_SANITIZER_FLAGS)
  add_compile_options(${BMS_SANITIZER_FLAGS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${BMS_SANITIZER_FLAGS})
endif()
if(BMS_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/BmsFuzz.cmake)
endif()
if(BMS_SANITIZER_FLAGS)
  set(BMS_SANITIZED ON)
else()
  set(BMS_SANITIZED OFF)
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
