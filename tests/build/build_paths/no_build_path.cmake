# No shipped binary names the checkout or the build folder (cmake/BmsReproducible.cmake), the
# sanitizers' own records of each checked place aside. Included by every tree that builds them,
# the fuzz tree's too.
set(instrumented "")
if(BMS_SANITIZE OR BMS_FUZZ)
  set(instrumented --instrumented)
endif()
add_test(NAME binaries_name_no_build_path
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_build_paths.sh ${instrumented}
          ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:bms_platform> $<TARGET_FILE:platform_log> $<TARGET_FILE:platform_safestr>
          $<TARGET_FILE:platform_cutils> $<TARGET_FILE:platform_plovex> $<TARGET_FILE:bmsctl>)
