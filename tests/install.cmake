# Tests of the installed package and of the exported symbol table (Linux, normal builds).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZRN_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install_host_c99
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/install-test -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_install.cmake)
  set_tests_properties(install_host_c99 PROPERTIES TIMEOUT 300)
  add_test(NAME exports_match_header
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:zrntelvo> -DHEADER=${PROJECT_SOURCE_DIR}/include/zrntelvo.h
      -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_exports.cmake)
endif()
