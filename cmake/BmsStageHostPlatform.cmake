# BMS_STAGE_HOST_PLATFORM (with BMS_PLATFORM=system, the system-platform preset): before the
# platform is looked for, the host platform of platform/ is built by a build of its own, with
# this build's compilers and type, and installed as a system's platform (component "platform")
# into host-platform/stage in this build folder, which CMAKE_PREFIX_PATH then names first. So one
# tree builds and tests the library against an installed platform, with nothing of platform/ in
# the tree itself. A change under platform/ configures this build again, and so stages it again.

set(bms_stage_build ${CMAKE_BINARY_DIR}/host-platform/build)
set(BMS_HOST_PLATFORM_STAGE ${CMAKE_BINARY_DIR}/host-platform/stage)

set(bms_stage_options -DBMS_PLATFORM=host -DBUILD_TESTING=OFF
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND bms_stage_options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()
if(CMAKE_MAKE_PROGRAM)
  list(APPEND bms_stage_options -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
endif()
# Each step's output is kept in a log beside the build, and shown when the step fails.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-platform)
foreach(step IN ITEMS configure build install)
  if(step STREQUAL "configure")
    set(command ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${bms_stage_build}
      -G ${CMAKE_GENERATOR} ${bms_stage_options})
  elseif(step STREQUAL "build")
    set(command ${CMAKE_COMMAND} --build ${bms_stage_build}
      --target platform_log platform_safestr platform_cutils platform_plovex)
  else()
    set(command ${CMAKE_COMMAND} --install ${bms_stage_build} --component platform
      --prefix ${BMS_HOST_PLATFORM_STAGE})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/host-platform/${step}.log
    ERROR_FILE ${CMAKE_BINARY_DIR}/host-platform/${step}.log)
  if(NOT result EQUAL 0)
    file(READ ${CMAKE_BINARY_DIR}/host-platform/${step}.log log)
    message(FATAL_ERROR "BMS_STAGE_HOST_PLATFORM: the host platform's ${step} failed:\n${log}")
  endif()
endforeach()
list(PREPEND CMAKE_PREFIX_PATH ${BMS_HOST_PLATFORM_STAGE})

file(GLOB_RECURSE bms_platform_sources ${PROJECT_SOURCE_DIR}/platform/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bms_platform_sources})
unset(bms_platform_sources)
unset(bms_stage_options)
unset(bms_stage_build)
