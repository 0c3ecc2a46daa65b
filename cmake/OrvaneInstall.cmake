# Installation of a deliverable (`cmake --install <build>`, or one of them with
# `--component FMX.LWOrvane` / `--component LWOrvane`):
#   <libdir>/lib<deliverable>.so
#   <includedir>/<deliverable>/<folder>/...h        its public headers, by their path in the tree
#   <libdir>/cmake/<deliverable>/                   find_package(<deliverable>): Orvane::<deliverable>
#   <libdir>/pkgconfig/<deliverable>.pc             pkg-config <deliverable>
# Both carry the deliverable's LW_VCL as a compile definition. The headers of each deliverable go
# to a folder of their own because one of them differs: platform/lwExport_deliverable.h, which
# platform/lwExport.h reads when LW_VCL is not defined, is replaced by a copy that defines the
# deliverable's value (cmake/lwExport_deliverable.h.in), so a program compiled without the
# definition still gets the library's class layouts.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANE_DELIVERABLE_HEADER "platform/lwExport_deliverable.h")

# Every public header that tests LW_VCL includes platform/lwExport.h (or the header that gives
# LW_VCL) before its first use, so that an installed header sees the deliverable's value.
function(orvane_check_deliverable_includes)
  set(checked)
  foreach(m IN LISTS FMX_LWORVANE_MODULES LWORVANE_MODULES)
    orvane_module_files(srcs hdrs ${m})
    foreach(h IN LISTS hdrs)
      if(h IN_LIST checked)
        continue()
      endif()
      list(APPEND checked ${h})
      # Lines that use LW_VCL outside a comment, and the includes that define it.
      file(STRINGS "${h}" uses REGEX
        "^[^/]*LW_VCL|^#include \"platform/lwExport(_deliverable)?\\.h\"")
      if(NOT uses)
        continue()
      endif()
      list(GET uses 0 first)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${h}")
      if(NOT first MATCHES "^#include" AND NOT rel MATCHES "^platform/lwExport(_deliverable)?\\.h$")
        message(FATAL_ERROR "${h} uses LW_VCL before it includes \"platform/lwExport.h\" (or "
          "\"${ORVANE_DELIVERABLE_HEADER}\"): an installed header would not see the deliverable's value")
      endif()
    endforeach()
  endforeach()
endfunction()

# The install rules of the shared library `target` (LW_VCL=`vcl`), whose public headers are
# `headers` (absolute paths in the source tree).
function(orvane_install_deliverable target vcl headers)
  set(ORVANE_DELIVERABLE ${target})
  set(ORVANE_VCL ${vcl})
  if(vcl)
    set(ORVANE_FRAMEWORK ${LWORVANE_FRAMEWORK})
  else()
    set(ORVANE_FRAMEWORK ${FMX_LWORVANE_FRAMEWORK})
  endif()
  set(include_dir "${CMAKE_INSTALL_INCLUDEDIR}/${target}")
  set(cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/${target}")
  set(generated "${PROJECT_BINARY_DIR}/install/${target}")

  target_include_directories(${target} INTERFACE "$<INSTALL_INTERFACE:${include_dir}>")
  target_compile_features(${target} INTERFACE cxx_std_20)
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT ${target})

  # The headers, folder by folder; the deliverable's own copy of the header that gives LW_VCL.
  set(dirs)
  foreach(h IN LISTS headers)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${h}")
    if(rel STREQUAL ORVANE_DELIVERABLE_HEADER)
      continue()
    endif()
    get_filename_component(dir "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    list(APPEND dirs ${dir})
    list(APPEND headers_in_${key} "${h}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(dir IN LISTS dirs)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    install(FILES ${headers_in_${key}} DESTINATION "${include_dir}/${dir}" COMPONENT ${target})
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/lwExport_deliverable.h.in"
    "${generated}/${ORVANE_DELIVERABLE_HEADER}" @ONLY)
  get_filename_component(dir "${ORVANE_DELIVERABLE_HEADER}" DIRECTORY)
  install(FILES "${generated}/${ORVANE_DELIVERABLE_HEADER}" DESTINATION "${include_dir}/${dir}"
    COMPONENT ${target})

  # find_package(<target>)
  install(EXPORT ${target}Targets NAMESPACE Orvane:: DESTINATION "${cmake_dir}" COMPONENT ${target})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in"
    "${generated}/${target}Config.cmake" INSTALL_DESTINATION "${cmake_dir}")
  write_basic_package_version_file("${generated}/${target}ConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES "${generated}/${target}Config.cmake" "${generated}/${target}ConfigVersion.cmake"
    DESTINATION "${cmake_dir}" COMPONENT ${target})

  # pkg-config <target>: relocatable (its prefix found from where the file lies) unless the
  # library folder is given as an absolute path.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(ORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(ORVANE_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  set(ORVANE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(ORVANE_PC_INCLUDEDIR "${include_dir}")
  foreach(var ORVANE_PC_LIBDIR ORVANE_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE "${${var}}")
      set(${var} "\${prefix}/${${var}}")
    endif()
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/orvane.pc.in" "${generated}/${target}.pc" @ONLY)
  install(FILES "${generated}/${target}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    COMPONENT ${target})
endfunction()

# The test install_host.<target> (cmake/OrvaneHostTest.cmake): the deliverable installed into a
# folder of the build tree serves the program of tests/host, built with find_package and, when
# `pkg_config` names the pkg-config program, compiled with pkg-config too. Built with the build's
# compiler and sanitizers.
function(orvane_add_host_test target vcl pkg_config)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    return()  # not under the prefix the test installs into
  endif()
  set(flags)
  if(ORVANE_SANITIZE)
    list(APPEND flags -fsanitize=address,undefined)
  endif()
  if(ORVANE_TSAN)
    list(APPEND flags -fsanitize=thread)
  endif()
  string(JOIN " " flags ${flags})
  set(launcher)
  if(CCACHE_PROGRAM)
    set(launcher "${CCACHE_PROGRAM}")
  endif()
  add_test(NAME install_host.${target} COMMAND "${CMAKE_COMMAND}"
    "-DBUILD_DIR=${PROJECT_BINARY_DIR}" "-DLIBRARY=$<TARGET_FILE:${target}>" "-DDELIVERABLE=${target}"
    "-DVCL=${vcl}" "-DHOST_DIR=${PROJECT_SOURCE_DIR}/tests/host"
    "-DWORK_DIR=${PROJECT_BINARY_DIR}/install-host/${target}" "-DLIBDIR=${CMAKE_INSTALL_LIBDIR}"
    "-DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}" "-DGENERATOR=${CMAKE_GENERATOR}"
    "-DCXX=${CMAKE_CXX_COMPILER}" "-DLAUNCHER=${launcher}" "-DFLAGS=${flags}" "-DPKG_CONFIG=${pkg_config}"
    -P "${PROJECT_SOURCE_DIR}/cmake/OrvaneHostTest.cmake")
  # Configuring and building a program takes a while on a busy machine.
  set_tests_properties(install_host.${target} PROPERTIES TIMEOUT 900)
endfunction()
