# Packages made with CPack from the install components (cmake/install.cmake).
#   Linux:   cpack -G DEB   libzrntelvo1 (runtime), libzrntelvo-dev (dev), zrntelvo-tools (tools)
#   Windows: cpack -G ZIP   one architecture's kit; tools/windows-leg.sh puts both in one zip
# Each package carries its copyright and changelog in share/doc/<package>; a tool added to
# component tools joins zrntelvo-tools with no list to edit here.
set(ZRN_PACKAGE_MAINTAINER "ZRNTelvo maintainers <maintainers@zrntelvo.invalid>" CACHE STRING
  "Maintainer written into the packages")
set(zrn_packaging ${PROJECT_SOURCE_DIR}/packaging)
# The changelog's newest entry is the version being packaged (the package test fails
# otherwise; a build that makes no package only hears of it).
file(STRINGS ${zrn_packaging}/changelog zrn_changelog_head LIMIT_COUNT 1)
if(NOT zrn_changelog_head MATCHES "^zrntelvo \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog starts with '${zrn_changelog_head}', not version ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME zrntelvo)
set(CPACK_PACKAGE_VENDOR "ZRNTelvo maintainers")
set(CPACK_PACKAGE_CONTACT "${ZRN_PACKAGE_MAINTAINER}")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev tools)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(zrn_deb_runtime libzrntelvo${ZRN_ABI_VERSION})
  set(zrn_deb_dev libzrntelvo-dev)
  set(zrn_deb_tools zrntelvo-tools)
  set(zrn_about "ZRNTelvo drives the I/O modules, joysticks and cabin logic of a simulator\n\
cabin for the simulator that loads it, which reads and writes the cabin's\n\
signals by name.")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${zrn_deb_runtime})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # The first line of each description is its package's synopsis.
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Host-side driver library for simulator cabins\n${zrn_about}\n\
This package holds the shared library.")
  # The library's directory is ldconfig's: dpkg runs it once for every package that asks.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${zrn_packaging}/triggers)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${zrn_deb_dev})
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DESCRIPTION "Host-side driver library for simulator cabins (development files)\n\
${zrn_about}\n\
This package holds the header, the CMake package (find_package(ZRNTelvo 1))\n\
and the pkg-config file.")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${zrn_deb_tools})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark | wireshark")  # for the dissector
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Commissioning tools for ZRNTelvo simulator cabins\n${zrn_about}\n\
This package holds the configuration checker, the module simulator, the\n\
monitor with its commissioning dashboard, the cabin agent for a fleet on\n\
Prometheus (with its systemd unit), the fleet page, the Prometheus\n\
configuration and alert rules, and the capture dissector for Wireshark.")
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps: exactly what the binaries load
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # A host built against this version runs on every later 1.x: its packages depend on
  # libzrntelvo1 (>= this version).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PRE_BUILD_SCRIPTS ${zrn_packaging}/compress-man-pages.cmake)
  # ALSA is loaded when the first sound plays, so it is a recommendation, not a dependency.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS libasound2)

  # Debian keeps changelogs compressed, without a time stamp (gzip -n), so builds agree.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zrn_packaging}/changelog)
  execute_process(COMMAND gzip -9nc ${zrn_packaging}/changelog OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(component IN ITEMS runtime dev tools)
    install(FILES ${zrn_packaging}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${zrn_deb_${component}} COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/host-c.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${zrn_deb_dev}
    COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/configuration.md
    ${PROJECT_SOURCE_DIR}/docs/dashboard.md ${PROJECT_SOURCE_DIR}/docs/dashboard.png
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${zrn_deb_tools} COMPONENT tools)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The import library for Visual Studio (ZRNTelvo.lib), made from the DLL's module-definition
  # file by LLVM's dlltool, which writes the format Microsoft's linker reads.
  find_program(ZRN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(ZRN_LLVM_DLLTOOL)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(machine i386:x86-64)
    else()
      set(machine i386)
    endif()
    set(ZRN_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/ZRNTelvo.lib)
    add_custom_command(TARGET zrntelvo POST_BUILD
      COMMAND ${ZRN_LLVM_DLLTOOL} -m ${machine} -d ${CMAKE_BINARY_DIR}/zrntelvo.def -l ${ZRN_MSVC_IMPORT_LIBRARY}
      BYPRODUCTS ${ZRN_MSVC_IMPORT_LIBRARY} VERBATIM)
    install(FILES ${ZRN_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  else()
    message(STATUS "No llvm-dlltool (Debian package llvm): no import library for Visual Studio")
  endif()
  # What a Windows developer needs beside the DLL, once per kit (component kit).
  install(FILES ${PROJECT_SOURCE_DIR}/bindings/csharp/ZRNTelvo.cs DESTINATION bindings/csharp COMPONENT kit)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/unity.md ${PROJECT_SOURCE_DIR}/docs/host-csharp.md
    ${PROJECT_SOURCE_DIR}/docs/host-c.md ${PROJECT_SOURCE_DIR}/docs/visual-studio.md
    ${PROJECT_SOURCE_DIR}/docs/configuration.md ${PROJECT_SOURCE_DIR}/docs/dashboard.md
    ${PROJECT_SOURCE_DIR}/docs/dashboard.png DESTINATION docs COMPONENT kit)
  install(FILES ${zrn_packaging}/copyright ${zrn_packaging}/changelog DESTINATION . COMPONENT kit)
  list(APPEND CPACK_COMPONENTS_ALL kit)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME ZRNTelvo-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
include(CPack)
