# Checks that keep the device build honest where no device toolchain can run: Android.bp against
# this build, the sources against the device platform's own headers, and the C library functions
# the library calls against the documented list. Included from tests/CMakeLists.txt.

# What this build makes the library and bmsctl from, as paths relative to the source tree.
function(bms_relative_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(lines "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    string(APPEND lines "${out}=${relative}\n")
  endforeach()
  set(${out}_lines "${lines}" PARENT_SCOPE)
endfunction()

bms_relative_sources(bms_platform library_source)
bms_relative_sources(bmsctl bmsctl_source)
get_target_property(link_options bms_platform LINK_OPTIONS)
string(REGEX MATCH "--version-script=([^;]+)" script "${link_options}")
cmake_path(RELATIVE_PATH CMAKE_MATCH_1 BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
           OUTPUT_VARIABLE version_script)
get_target_property(interface_includes bms_platform INTERFACE_INCLUDE_DIRECTORIES)
string(REGEX MATCH "BUILD_INTERFACE:([^>]+)" include "${interface_includes}")
cmake_path(RELATIVE_PATH CMAKE_MATCH_1 BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
           OUTPUT_VARIABLE include_dir)
# bmsctl's definitions as Android.bp writes them in its cflags: -DNAME=\"text\".
get_target_property(bmsctl_definitions bmsctl COMPILE_DEFINITIONS)
set(bmsctl_define_lines "")
foreach(definition IN LISTS bmsctl_definitions)
  string(REPLACE "\"" "\\\"" definition "${definition}")
  string(APPEND bmsctl_define_lines "bmsctl_define=-D${definition}\n")
endforeach()
get_target_property(warnings bms_warnings INTERFACE_COMPILE_OPTIONS)
list(TRANSFORM warnings PREPEND "warning=")
list(JOIN warnings "\n" warning_lines)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/library_build.txt
  "${library_source_lines}${bmsctl_source_lines}${bmsctl_define_lines}"
  "version_script=${version_script}\n"
  "include_dir=${include_dir}\n${warning_lines}\n")

add_test(NAME android_bp_in_step
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_android_bp.sh ${PROJECT_SOURCE_DIR}/Android.bp
          ${CMAKE_CURRENT_BINARY_DIR}/library_build.txt)
add_test(NAME android_bp_check_catches_drift
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_android_bp_drift.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/check_android_bp.sh ${PROJECT_SOURCE_DIR}/Android.bp
          ${CMAKE_CURRENT_BINARY_DIR}/library_build.txt)

# The C library functions the library calls against their documented list (the plain builds: a
# sanitizer adds its own entry points).
if(NOT BMS_SANITIZED)
  set(libc_check ${CMAKE_CURRENT_SOURCE_DIR}/check_libc_symbols.sh)
  set(libc_doc ${PROJECT_SOURCE_DIR}/docs/c-library.md)
  # The table's builds: g++'s by architecture, and clang's (the device flags' build).
  set(libc_build ${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(libc_build clang)
  endif()
  set(platform_files $<TARGET_FILE:platform_log> $<TARGET_FILE:platform_cutils>
                     $<TARGET_FILE:platform_safestr> $<TARGET_FILE:platform_plovex>)
  add_test(NAME c_library_calls
    COMMAND ${libc_check} $<TARGET_FILE:bms_platform> ${libc_doc} ${libc_build}
            ${platform_files})
  # The check itself: a row taken out, and a row for a call the library does not make.
  add_test(NAME c_library_calls_catches_drift
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_libc_symbols_drift.sh ${libc_check}
            $<TARGET_FILE:bms_platform> ${libc_doc} ${libc_build} ${platform_files})
endif()

# Every source of the library, and bmsctl's property commands (which call property_list),
# compiled with the library's flags against the device platform's own headers (the targets
# bms_platform_device_headers and bmsctl_device_headers, made in their folders where the
# platform's headers are installed), and a probe of those headers with the same include path, which fails to compile
# when a host platform header is found instead.
if(TARGET bms_platform_device_headers)
  add_library(device_headers_probe OBJECT EXCLUDE_FROM_ALL platform_headers/probe.cpp)
  target_include_directories(device_headers_probe SYSTEM BEFORE PRIVATE
    $<TARGET_PROPERTY:bms_platform_device_headers,INCLUDE_DIRECTORIES>)
  target_link_libraries(device_headers_probe PRIVATE bms_runtime_free)
  add_test(NAME device_platform_headers
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
            --target bms_platform_device_headers bmsctl_device_headers device_headers_probe)
elseif(NOT CMAKE_CROSSCOMPILING AND NOT BMS_SANITIZED)
  bms_add_skipped_test(device_platform_headers
    "the device platform headers are not installed (Debian: android-liblog-dev android-libcutils-dev)")
endif()
