# cmake --install: the shared library (on Linux with its SONAME links), the tools
# (zrntelvo-check, -sim, -monitor) with the capture dissector, the public header, a CMake package config
# (find_package(ZRNTelvo) gives ZRNTelvo::zrntelvo) and a pkg-config file (zrntelvo.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zrntelvo EXPORT ZRNTelvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(ZRN_TOOL_PROGRAMS)
  install(TARGETS ${ZRN_TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The capture dissector for Wireshark and tshark (how to load it: the file's head).
  install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/zrntelvo.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/zrntelvo/wireshark)
  # The fleet's Prometheus configuration, targets example and alert rules (docs/fleet.md).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/deploy/prometheus/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zrntelvo/prometheus
    COMPONENT tools)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/zrntelvo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZRN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZRNTelvo)
install(EXPORT ZRNTelvoTargets NAMESPACE ZRNTelvo:: DESTINATION ${ZRN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZRNTelvoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ZRNTelvoConfig.cmake INSTALL_DESTINATION ${ZRN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZRNTelvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZRNTelvoConfig.cmake ${CMAKE_BINARY_DIR}/ZRNTelvoConfigVersion.cmake
  DESTINATION ${ZRN_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so an install under any --prefix works.
set(ZRN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZRN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZRN_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZRN_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH to_prefix /${ZRN_PC_DIR} /)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(ZRN_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  set(ZRN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZRN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zrntelvo.pc.in ${CMAKE_BINARY_DIR}/zrntelvo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zrntelvo.pc DESTINATION ${ZRN_PC_DIR})
