# The dashboard in a real browser (tests/browser/): headless Chromium from Debian, driven by
# playwright-core from web/node_modules (tools/install-web.sh), against the module
# simulator, in a network namespace of its own when the test may make one.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZRN_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND TARGET zrntelvo-monitor
   AND TARGET zrntelvo-sim)
  find_program(ZRN_NODE node)
  if(ZRN_NODE AND EXISTS ${PROJECT_SOURCE_DIR}/web/node_modules/playwright-core)
    add_test(NAME browser_dashboard
      COMMAND ${PROJECT_SOURCE_DIR}/tools/isolated.sh ${ZRN_NODE} --test-reporter=tap
        ${CMAKE_CURRENT_SOURCE_DIR}/browser/dashboard_test.mjs
        $<TARGET_FILE:zrntelvo-monitor> $<TARGET_FILE:zrntelvo-sim> ${CMAKE_CURRENT_BINARY_DIR}/browser
        $<$<TARGET_EXISTS:zrntelvo-host>:$<TARGET_FILE:zrntelvo-host>>)
    # COST: one of the longest tests, started first so that the others run beside it.
    set_tests_properties(browser_dashboard PROPERTIES LABELS browser TIMEOUT 180 COST 60
      ENVIRONMENT "ZRN_PLAYWRIGHT=${PROJECT_SOURCE_DIR}/web/node_modules/playwright-core")
    zrn_network_test(browser_dashboard)
  else()
    message(STATUS "The dashboard's browser test is not built: no node, or no web/node_modules (tools/install-web.sh)")
  endif()
endif()
