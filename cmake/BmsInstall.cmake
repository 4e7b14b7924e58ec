# Installation in three parts that can go to different prefixes:
#   library   libbms_platform.so.1, its headers, the CMake package bms_platform and
#             bms_platform.pc. It needs the platform libraries, found where the system has
#             them: beside it, in another prefix, or the device's own.
#   platform  the host builds of the platform libraries with their headers, the CMake package
#             bms_platform_platform and one pkg-config file each (host mode only: in system mode
#             the platform is the system's and nothing of it is installed).
#   tools     bmsctl, which loads the library from the lib/ beside its bin/, and bmsbed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The prefix as a pkg-config file finds it from its own place, so an installed tree can be
# moved.
file(RELATIVE_PATH BMS_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(bms_platform_libs log safestr cutils plovex)

# The library. The platform libraries beside it are found through $ORIGIN; anywhere else they
# must be on the loader's path, as a device's are.
set_target_properties(bms_platform PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN")
install(TARGETS bms_platform EXPORT bms_platform_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/bms
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/bms_platform)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/bms_platformConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/bms_platformConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/bms_platformConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bms_platformConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/bms_platformConfigVersion.cmake
  DESTINATION ${config_dir} COMPONENT library)
install(EXPORT bms_platform_targets NAMESPACE bms_platform::
  DESTINATION ${config_dir} COMPONENT library)

# The library's pkg-config file names the platform libraries for a static link only: its
# headers expose nothing of them, so a program links the library alone. The host platform's
# own pkg-config files are required, so that pkg-config reports a missing platform; a system's
# platform comes without them.
if(BMS_PLATFORM STREQUAL "host")
  list(TRANSFORM bms_platform_libs PREPEND lib OUTPUT_VARIABLE bms_pc_modules)
  list(JOIN bms_pc_modules " " bms_pc_modules)
  set(BMS_PC_PLATFORM "Requires.private: ${bms_pc_modules}")
else()
  list(TRANSFORM bms_platform_libs PREPEND -l OUTPUT_VARIABLE bms_pc_flags)
  list(JOIN bms_pc_flags " " bms_pc_flags)
  set(BMS_PC_PLATFORM "Libs.private: ${bms_pc_flags}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/bms_platform.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/bms_platform.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bms_platform.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

# bmsctl, with the library found from its own place.
file(RELATIVE_PATH bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(bmsctl PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
install(TARGETS bmsctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# bmsbed, the bed runner, needs no library.
if(TARGET bmsbed)
  install(TARGETS bmsbed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

if(NOT BMS_PLATFORM STREQUAL "host")
  return()
endif()

# The platform: each library under the target name the library's package refers to
# (bms_platform::platform_log, ...), with its headers and a pkg-config file named as the
# library is (liblog.pc, ...).
set(platform_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/bms_platform_platform)
function(bms_install_platform_library lib description)
  set(BMS_PC_LIB ${lib})
  set(BMS_PC_DESCRIPTION "${description}")
  install(TARGETS platform_${lib} EXPORT bms_platform_platform_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${lib}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT platform)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/bms_platform_lib.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/lib${lib}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lib${lib}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT platform)
endfunction()
bms_install_platform_library(log "Platform log, host build")
bms_install_platform_library(safestr "Bounded string functions, host build")
bms_install_platform_library(cutils "System properties and the kernel event socket, host build")
bms_install_platform_library(plovex "Telemetry client, host build")

install(EXPORT bms_platform_platform_targets NAMESPACE bms_platform::
  FILE bms_platform_platformConfig.cmake
  DESTINATION ${platform_config_dir} COMPONENT platform)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/bms_platform_platformConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bms_platform_platformConfigVersion.cmake
  DESTINATION ${platform_config_dir} COMPONENT platform)
