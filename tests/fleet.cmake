# The fleet's monitoring (deploy/prometheus/, tools/fleet/, tests/fleet/).
# The shipped Prometheus configuration and alert rules: promtool checks them and runs their
# unit tests (tests/fleet/alerts_test.yml) on synthetic series.
find_program(ZRN_PROMTOOL promtool)
if(ZRN_PROMTOOL)
  set(prom ${PROJECT_SOURCE_DIR}/deploy/prometheus)
  add_test(NAME fleet_config_check COMMAND ${ZRN_PROMTOOL} check config ${prom}/prometheus.yml)
  add_test(NAME fleet_alerts_test COMMAND ${ZRN_PROMTOOL} test rules ${CMAKE_CURRENT_SOURCE_DIR}/fleet/alerts_test.yml)
  set_tests_properties(fleet_config_check fleet_alerts_test PROPERTIES LABELS fleet TIMEOUT 60)
else()
  message(STATUS "The fleet's alert rules are not tested: no promtool (Debian prometheus)")
endif()

# The fleet end to end (tests/fleet/fleet_test.mjs): a real Prometheus, 10 cabins in network
# namespaces of their own (simulator, host, agent), the fleet page in headless Chromium.
# ZRN_FLEET_CABINS=50 ZRN_FLEET_BENCH=1 makes it the benchmark (bench/fleet.sh).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZRN_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND TARGET zrntelvo-sim
   AND TARGET zrntelvo-fleet)
  add_executable(zrn_fleet_host fleet/fleet_host.c)
  target_link_libraries(zrn_fleet_host PRIVATE zrntelvo)
  add_executable(zrn_fleet_capture fleet/bundle_capture.cpp)
  target_link_libraries(zrn_fleet_capture PRIVATE zrn_tool_sim)
  find_program(ZRN_NODE node)
  find_program(ZRN_PROMETHEUS prometheus)
  if(NOT TARGET zrntelvo-agent)
    message(STATUS "The fleet end-to-end test is not built: no cabin agent (tools/agent/)")
  elseif(ZRN_NODE AND ZRN_PROMETHEUS AND EXISTS ${PROJECT_SOURCE_DIR}/web/node_modules/playwright-core)
    add_test(NAME fleet_e2e
      COMMAND ${PROJECT_SOURCE_DIR}/tools/isolated.sh ${ZRN_NODE} --test-reporter=tap
        ${CMAKE_CURRENT_SOURCE_DIR}/fleet/fleet_test.mjs)
    set_tests_properties(fleet_e2e PROPERTIES LABELS "fleet;browser" TIMEOUT 240 PROCESSORS 2 COST 40
      ENVIRONMENT "ZRN_SIM=$<TARGET_FILE:zrntelvo-sim>;ZRN_HOST=$<TARGET_FILE:zrn_fleet_host>;ZRN_AGENT=$<TARGET_FILE:zrntelvo-agent>;ZRN_FLEET=$<TARGET_FILE:zrntelvo-fleet>;ZRN_CAPTURE=$<TARGET_FILE:zrn_fleet_capture>;ZRN_PROMETHEUS_DIR=${PROJECT_SOURCE_DIR}/deploy/prometheus;ZRN_CABIN_INI=${PROJECT_SOURCE_DIR}/examples/cabin.ini;ZRN_ARTEFACTS=${CMAKE_CURRENT_BINARY_DIR}/fleet;ZRN_PLAYWRIGHT=${PROJECT_SOURCE_DIR}/web/node_modules/playwright-core")
    zrn_network_test(fleet_e2e)
  else()
    message(STATUS "The fleet end-to-end test is not built: no node, prometheus (Debian) or web/node_modules")
  endif()
endif()
