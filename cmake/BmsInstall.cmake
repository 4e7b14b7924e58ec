# Installation: the library with its headers, a CMake config package and a relocatable
# pkg-config file (component "library"), and the host builds of the platform libraries it was
# built against, with their headers (component "platform"), since the host library needs them.
# A device build links the device's own platform libraries instead.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(bms_platform PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  # The platform libraries are installed beside it.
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

# The prefix as seen from the pkg-config file, so the installed tree can be moved.
file(RELATIVE_PATH BMS_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/bms_platform.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/bms_platform.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bms_platform.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

# In system mode the platform is the system's: nothing of it is installed.
foreach(lib IN ITEMS log safestr cutils plovex)
  if(BMS_PLATFORM STREQUAL "host")
    install(TARGETS platform_${lib} EXPORT bms_platform_targets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${lib}/include/
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT platform)
  endif()
endforeach()

install(EXPORT bms_platform_targets NAMESPACE bms_platform::
  DESTINATION ${config_dir} COMPONENT library)
