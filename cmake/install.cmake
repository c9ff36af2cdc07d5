# cmake --install: the shared library (on Linux with its SONAME links), the tools
# (zrntelvo-check, -sim, -monitor) with the capture dissector, the public header, a CMake package config
# (find_package(ZRNTelvo) gives ZRNTelvo::zrntelvo) and a pkg-config file (zrntelvo.pc).
# Every rule belongs to a component, which is the package it goes to (cmake/packaging.cmake):
# runtime (the library and its SONAME link), dev (header, CMake package, pkg-config file,
# the .so link or import library) and tools (every tool and what comes with it).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zrntelvo EXPORT ZRNTelvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# Everything that comes with the tools is component tools.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)
if(ZRN_TOOL_PROGRAMS)
  install(TARGETS ${ZRN_TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The capture dissector for Wireshark and tshark (how to load it: the file's head).
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/zrntelvo.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/zrntelvo/wireshark)
  # The fleet's Prometheus configuration, targets example and alert rules (docs/fleet.md).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/deploy/prometheus/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zrntelvo/prometheus
    COMPONENT tools)
endif()
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Unspecified)
install(FILES ${PROJECT_SOURCE_DIR}/include/zrntelvo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(ZRN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZRNTelvo)
install(EXPORT ZRNTelvoTargets NAMESPACE ZRNTelvo:: DESTINATION ${ZRN_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZRNTelvoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ZRNTelvoConfig.cmake INSTALL_DESTINATION ${ZRN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZRNTelvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZRNTelvoConfig.cmake ${CMAKE_BINARY_DIR}/ZRNTelvoConfigVersion.cmake
  DESTINATION ${ZRN_CMAKE_DIR} COMPONENT dev)

# The .pc file names the prefix it is installed under, as Debian's own do (a path built
# from ${pcfiledir} reaches the compiler as .../pkgconfig/../../../include); that prefix is
# known only when installing (cmake --install --prefix, or CPack's), so the file is written
# then. A Windows kit is unpacked anywhere: there the prefix is found from the file's place.
# The library's name is the import library's on Windows (libZRNTelvo.dll.a).
set(ZRN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
get_target_property(ZRN_PC_LIBNAME zrntelvo OUTPUT_NAME)
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZRN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZRN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(WIN32 AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH to_prefix /${ZRN_PC_DIR} /)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(ZRN_PC_PREFIX "\${pcfiledir}/${to_prefix}")
else()
  set(ZRN_PC_PREFIX "@ZRN_PC_PREFIX@")  # left for the install step
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zrntelvo.pc.in ${CMAKE_BINARY_DIR}/zrntelvo.pc.in @ONLY)
install(CODE "
  set(ZRN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/zrntelvo.pc.in\" \"${CMAKE_BINARY_DIR}/pc-install/zrntelvo.pc\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/pc-install/zrntelvo.pc\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ZRN_PC_DIR}\")
  " COMPONENT dev)

# Packages only of our own build: a parent project makes its own with CPack.
if(PROJECT_IS_TOP_LEVEL)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
endif()
