# Tests of the installed package and of the exported symbol table (Linux, normal builds).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZRN_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME install_host_c99
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/install-test -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_install.cmake)
  set_tests_properties(install_host_c99 PROPERTIES TIMEOUT 300 LABELS packaging)
  add_test(NAME exports_match_header
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:zrntelvo> -DHEADER=${PROJECT_SOURCE_DIR}/include/zrntelvo.h
      -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_exports.cmake)
  # Two further builds of the library: -j2 keeps them beside the other tests.
  add_test(NAME configure_without_tests
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/configure-test
      -DTOP_DIR=${CMAKE_BINARY_DIR}-top -DJOBS=2 -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_configure.cmake)
  # COST: the longest test, started first so that the others run beside it.
  set_tests_properties(configure_without_tests PROPERTIES TIMEOUT 600 LABELS packaging COST 100)
  # The one version: the header's macros, the project's, and those of both bindings.
  add_test(NAME versions_agree
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check_versions.cmake)
  set_tests_properties(versions_agree PROPERTIES LABELS packaging)
endif()
