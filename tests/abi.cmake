# The paths built into the binaries and the ABI description. Included from tests/CMakeLists.txt.

# No shipped binary names the checkout or the build folder (cmake/BmsReproducible.cmake).
set(instrumented "")
if(BMS_SANITIZE)
  set(instrumented --instrumented)
endif()
add_test(NAME binaries_name_no_build_path
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_build_paths.sh ${instrumented}
          ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:bms_platform> $<TARGET_FILE:platform_log> $<TARGET_FILE:platform_safestr>
          $<TARGET_FILE:platform_cutils> $<TARGET_FILE:platform_plovex> $<TARGET_FILE:bmsctl>)

if(BMS_SANITIZED)
  return()
endif()
set(abi_baseline ${PROJECT_SOURCE_DIR}/abi/libbms_platform.${CMAKE_SYSTEM_PROCESSOR}.abi)

# The committed description is what this build makes of the library, byte for byte: made
# anywhere, from these sources, it is the same file. It is g++'s: clang's debug info describes
# the same interface in other words, which abi_baseline compares.
if(NOT BMS_DEVICE_FLAGS)
  add_test(NAME abi_baseline_reproduced
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_abi.sh --exact $<TARGET_FILE:bms_platform>
            ${abi_baseline})
endif()

# The version-node rule on scratch copies of the library: its own objects and one more function,
# once at the frozen node BMS_1.0, once at a node after the last one. Both version scripts are
# made from the real one, so they follow it.
set(map ${PROJECT_SOURCE_DIR}/src/libbms_platform.map)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
file(READ ${map} map_text)
string(REGEX MATCHALL "\nBMS_1\\.[0-9]+ *{" nodes "\n${map_text}")
set(last_minor 0)
foreach(node IN LISTS nodes)
  string(REGEX REPLACE "[^.]*\\.([0-9]+).*" "\\1" minor "${node}")
  if(minor GREATER last_minor)
    set(last_minor ${minor})
  endif()
endforeach()
math(EXPR new_minor "${last_minor} + 1")
set(new_node BMS_1.${new_minor})
string(FIND "${map_text}" "global:\n" at)
math(EXPR at "${at} + 8")
string(SUBSTRING "${map_text}" 0 ${at} head)
string(SUBSTRING "${map_text}" ${at} -1 tail)
set(scratch_frozen_text "${head}    BmsScratchAddition;\n${tail}")
set(scratch_new_text
  "${map_text}${new_node} {\n  global:\n    BmsScratchAddition;\n} BMS_1.${last_minor};\n")

add_library(bms_abi_addition OBJECT abi_addition.c)
target_link_libraries(bms_abi_addition PRIVATE bms_runtime_free)
# Linked as the library is; its imported targets are found here again.
find_package(Threads REQUIRED)
get_target_property(library_links bms_platform LINK_LIBRARIES)
foreach(variant IN ITEMS frozen new)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/abi_scratch_${variant})
  file(CONFIGURE OUTPUT ${dir}/libbms_platform.map CONTENT "${scratch_${variant}_text}" @ONLY)
  add_library(bms_abi_scratch_${variant} SHARED $<TARGET_OBJECTS:bms_platform>
              $<TARGET_OBJECTS:bms_abi_addition>)
  # The real library's name and soname, which the description records.
  set_target_properties(bms_abi_scratch_${variant} PROPERTIES
    OUTPUT_NAME bms_platform LIBRARY_OUTPUT_DIRECTORY ${dir} LINKER_LANGUAGE CXX
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_libraries(bms_abi_scratch_${variant} PRIVATE ${library_links})
  bms_version_script(bms_abi_scratch_${variant} ${dir}/libbms_platform.map)
endforeach()
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/abi_scratch)
add_test(NAME abi_version_node_rule
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_abi_rules.sh ${CMAKE_CURRENT_SOURCE_DIR}/check_abi.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/check_library.sh ${abi_baseline} ${PROJECT_SOURCE_DIR}/include
          ${CMAKE_CURRENT_SOURCE_DIR}/abi_addition.h
          $<TARGET_FILE:bms_abi_scratch_frozen> ${scratch}_frozen/libbms_platform.map
          $<TARGET_FILE:bms_abi_scratch_new> ${scratch}_new/libbms_platform.map ${new_node})

# The build-path check itself, on an object built with the maps undone (GCC takes the last map
# that matches): its compressed debug info, then its bytes.
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  set(undo_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=${PROJECT_SOURCE_DIR}/
                -ffile-prefix-map=${CMAKE_BINARY_DIR}=${CMAKE_BINARY_DIR})
  add_library(build_path_fixture_debug OBJECT build_path_fixture.c)
  target_compile_options(build_path_fixture_debug PRIVATE ${undo_maps} -g -gz)
  add_library(build_path_fixture_bytes OBJECT build_path_fixture.c)
  target_compile_options(build_path_fixture_bytes PRIVATE ${undo_maps} -g0)
  target_compile_definitions(build_path_fixture_bytes PRIVATE BMS_FIXTURE_NAMES_ITSELF)
  add_test(NAME build_path_check_catches_a_path
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_build_paths_catches.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/check_build_paths.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR} $<TARGET_OBJECTS:build_path_fixture_debug>
            $<TARGET_OBJECTS:build_path_fixture_bytes>)
endif()
