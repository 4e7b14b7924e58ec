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

# A binary whose run path changes at install gets from CMake a build-tree run path with a
# trailing separator (room for the new one, and no .dynstr tail shared with a symbol's name),
# and the loader reads that empty entry as the current directory. So such a binary is linked
# with the run path CMake would give it, without the separator: the directory of each shared
# library it loads, from $ORIGIN in the build tree, as it is elsewhere; the system's own left out.
# Its installed copy is then given RUNPATH in place.
#   bms_install_runpath(TARGET COMPONENT DESTINATION RUNPATH)
function(bms_install_runpath target component destination runpath)
  get_target_property(here ${target} BINARY_DIR)
  set(implicit ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}
               ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
  set(build_runpath "")
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue lib)
    # A shared library's private links come as $<LINK_ONLY:...> in what it passes on.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(passed ${lib} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND queue ${passed})
    endif()
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(imported ${lib} IMPORTED)
    if(imported)
      get_target_property(location ${lib} IMPORTED_LOCATION)
      get_filename_component(dir "${location}" DIRECTORY)
      if(dir IN_LIST implicit)
        continue()
      endif()
    else()
      get_target_property(dir ${lib} BINARY_DIR)
    endif()
    # In the build folder (built, or a platform staged there) from $ORIGIN, as the folder may
    # move; elsewhere where it is.
    string(FIND "${dir}/" "${CMAKE_BINARY_DIR}/" at)
    if(at EQUAL 0)
      file(RELATIVE_PATH dir "${here}" "${dir}")
      string(PREPEND dir "$ORIGIN/")
      string(REGEX REPLACE "/$" "" dir "${dir}")
    endif()
    if(NOT dir IN_LIST build_runpath)
      list(APPEND build_runpath "${dir}")
    endif()
  endwhile()
  # The installed run path is written over the built one, so it must be as long; a slash is
  # a harmless way to lengthen an entry.
  list(JOIN build_runpath ":" joined)
  string(LENGTH "${joined}" have)
  string(LENGTH "${runpath}" need)
  if(have GREATER 0 AND have LESS need)
    math(EXPR pad "${need} - ${have}")
    string(REPEAT "/" ${pad} slashes)
    list(POP_BACK build_runpath last)
    list(APPEND build_runpath "${last}${slashes}")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${build_runpath}")
  install(TARGETS ${target} ${ARGN} DESTINATION ${destination} COMPONENT ${component})
  install(CODE "file(RPATH_SET FILE
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
    NEW_RPATH \"${runpath}\")" COMPONENT ${component})
endfunction()

# The library. The platform libraries beside it are found through $ORIGIN; anywhere else they
# must be on the loader's path, as a device's are.
set_target_properties(bms_platform PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
bms_install_runpath(bms_platform library ${CMAKE_INSTALL_LIBDIR} "$ORIGIN"
  EXPORT bms_platform_targets)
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
bms_install_runpath(bmsctl tools ${CMAKE_INSTALL_BINDIR} "$ORIGIN/${bin_to_lib}")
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
