# The platform libraries of the system (BMS_PLATFORM=system): found in the sysroot or under
# CMAKE_PREFIX_PATH, as a device's tree or a vendor build provides them, or as the host platform
# installs them (component "platform"). Each becomes an imported shared library under the name
# the host build gives its own, so everything else links the same targets in either mode.
#
# The tests and fuzz targets also need the host platform's controls, which only the host builds
# of the libraries have: their headers are required when those are built.

set(bms_missing "")

# bms_find_platform_library(NAME HEADER... [HOST_CONTROLS HEADER...]): libNAME.so as the
# imported target platform_NAME, with the directories of its headers.
function(bms_find_platform_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HOST_CONTROLS")
  string(TOUPPER "${name}" upper)
  set(file ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  # The file name in full, so that an archive of the same name is never taken: the library
  # links its platform dynamically, as on a device.
  find_library(BMS_SYSTEM_${upper}_LIBRARY NAMES ${file}
    DOC "The platform's ${file} (BMS_PLATFORM=system)")
  set(missing "")
  if(NOT BMS_SYSTEM_${upper}_LIBRARY)
    list(APPEND missing "${file}")
  endif()

  set(headers ${arg_UNPARSED_ARGUMENTS})
  if(BUILD_TESTING OR BMS_FUZZ)
    list(APPEND headers ${arg_HOST_CONTROLS})
  endif()
  set(include_dirs "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" id)
    string(TOUPPER "BMS_SYSTEM_${id}_DIR" var)
    find_path(${var} NAMES ${header}
      DOC "Where the platform's <${header}> is (BMS_PLATFORM=system)")
    if(${var})
      list(APPEND include_dirs ${${var}})
    elseif(header IN_LIST arg_HOST_CONTROLS)
      list(APPEND missing "<${header}> (a host control of ${file}, for the tests)")
    else()
      list(APPEND missing "<${header}> (of ${file})")
    endif()
  endforeach()
  set(bms_missing ${bms_missing} ${missing} PARENT_SCOPE)

  if(NOT missing)
    list(REMOVE_DUPLICATES include_dirs)
    # Named as the installed package names the platform libraries, which is the name the
    # library's exported link dependencies take; platform_NAME for this build.
    add_library(bms_platform::platform_${name} SHARED IMPORTED GLOBAL)
    add_library(platform_${name} ALIAS bms_platform::platform_${name})
    set_target_properties(bms_platform::platform_${name} PROPERTIES
      IMPORTED_LOCATION "${BMS_SYSTEM_${upper}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}")
  endif()
endfunction()

bms_find_platform_library(log android/log.h)
bms_find_platform_library(safestr safestr.h)
bms_find_platform_library(cutils cutils/properties.h cutils/uevent.h
  HOST_CONTROLS cutils/properties_host.h)
bms_find_platform_library(plovex plovex.h HOST_CONTROLS plovex_host.h)

if(bms_missing)
  list(JOIN bms_missing "\n  " missing_text)
  set(where "CMAKE_PREFIX_PATH (${CMAKE_PREFIX_PATH})")
  if(CMAKE_SYSROOT)
    string(APPEND where ", the sysroot (${CMAKE_SYSROOT})")
  endif()
  if(CMAKE_FIND_ROOT_PATH)
    string(APPEND where ", the find root (${CMAKE_FIND_ROOT_PATH})")
  endif()
  if(CMAKE_STAGING_PREFIX)
    string(APPEND where ", CMAKE_STAGING_PREFIX (${CMAKE_STAGING_PREFIX})")
  endif()
  set(cross_hint "")
  if(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY STREQUAL "ONLY")
    # CMake looks up every prefix inside the find root then.
    string(CONCAT cross_hint " This build searches only inside its find root and "
      "CMAKE_STAGING_PREFIX: put the platform into the sysroot, or name its prefix with "
      "-DCMAKE_STAGING_PREFIX.")
  endif()
  message(FATAL_ERROR
    "BMS_PLATFORM=system: these platform files are not in the lib/ and include/ directories of "
    "${where} or of the system:\n  ${missing_text}\n"
    "Point CMAKE_PREFIX_PATH or the sysroot at the platform's prefix (the host platform makes "
    "one: cmake --install HOST_BUILD --component platform --prefix PREFIX).${cross_hint} A "
    "device's own platform has no host controls: configure it with -DBUILD_TESTING=OFF, which "
    "builds the library and bmsctl without the tests.")
endif()
unset(bms_missing)
