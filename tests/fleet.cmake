# The shipped Prometheus configuration and alert rules (deploy/prometheus/): promtool checks
# them and runs their unit tests (tests/fleet/alerts_test.yml) on synthetic series.
find_program(ZRN_PROMTOOL promtool)
if(ZRN_PROMTOOL)
  set(prom ${PROJECT_SOURCE_DIR}/deploy/prometheus)
  add_test(NAME fleet_config_check COMMAND ${ZRN_PROMTOOL} check config ${prom}/prometheus.yml)
  add_test(NAME fleet_alerts_test COMMAND ${ZRN_PROMTOOL} test rules ${CMAKE_CURRENT_SOURCE_DIR}/fleet/alerts_test.yml)
  set_tests_properties(fleet_config_check fleet_alerts_test PROPERTIES LABELS fleet TIMEOUT 60)
else()
  message(STATUS "The fleet's alert rules are not tested: no promtool (Debian prometheus)")
endif()
