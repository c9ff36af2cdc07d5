# zrntelvo-sim and zrntelvo-monitor arguments: help succeeds, a bad number is refused with
# exit 2 instead of being read as 0 (which would fault module 0 or listen on a wrong port).
if(TARGET zrntelvo-sim AND TARGET zrntelvo-monitor)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/tool_args)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/cabin.ini
    "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.1\nIP_1=127.0.0.1\n"
    "[VP_MAP_SETTINGS]\nIP_0_TYPE=-1\nIP_0_NAME=A\nIP_0_BO=\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n"
    "IP_1_TYPE=-1\nIP_1_NAME=B\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n")
  # A FAKE module needs no valid address, for the simulator as for the library.
  file(WRITE ${dir}/fake.ini
    "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.1\nIP_1=\n"
    "[VP_MAP_SETTINGS]\nIP_0_TYPE=-1\nIP_0_NAME=A\nIP_0_BO=\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n"
    "IP_1_TYPE=-1\nIP_1_NAME=B\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n")
  file(WRITE ${dir}/expect_exit.cmake
    "string(REPLACE \"|\" \";\" args \"\${ARGS}\")\n"
    "execute_process(COMMAND \${TOOL} \${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 10)\n"
    "if(NOT \"\${rc}\" STREQUAL \"\${EXPECT}\")\n  message(FATAL_ERROR \"exit \${rc}, expected \${EXPECT}\")\nendif()\n")
  function(zrn_tool_exit name tool expect)
    string(REPLACE ";" "|" args "${ARGN}")
    add_test(NAME tool_args.${name} COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> "-DARGS=${args}"
      -DEXPECT=${expect} -P ${dir}/expect_exit.cmake)
  endfunction()
  zrn_tool_exit(sim_help zrntelvo-sim 0 --help)
  zrn_tool_exit(sim_module_text zrntelvo-sim 2 ${dir}/cabin.ini --silent x)
  zrn_tool_exit(sim_module_fraction zrntelvo-sim 2 ${dir}/cabin.ini --silent 1.5)
  zrn_tool_exit(sim_module_range zrntelvo-sim 2 ${dir}/cabin.ini --garbage 2)
  zrn_tool_exit(sim_share_range zrntelvo-sim 2 ${dir}/cabin.ini --drop 1 1.5)
  zrn_tool_exit(sim_seconds_text zrntelvo-sim 2 ${dir}/cabin.ini --seconds soon)
  zrn_tool_exit(sim_fake_without_address zrntelvo-sim 0 ${dir}/fake.ini --seconds 0.2)
  zrn_tool_exit(sim_replay_not_capture zrntelvo-sim 1 ${dir}/cabin.ini --replay ${dir}/cabin.ini)
  zrn_tool_exit(monitor_help zrntelvo-monitor 0 --help)
  zrn_tool_exit(monitor_host_help zrntelvo-monitor 0 --host --help)
  zrn_tool_exit(monitor_host_no_config zrntelvo-monitor 2 --host)
  zrn_tool_exit(monitor_host_rate_text zrntelvo-monitor 2 --host ${dir}/cabin.ini --rate fast)
  zrn_tool_exit(monitor_host_set_form zrntelvo-monitor 2 --host ${dir}/cabin.ini --set LAMP)
  zrn_tool_exit(monitor_port_range zrntelvo-monitor 2 --once --port 99999)
  zrn_tool_exit(monitor_port_text zrntelvo-monitor 2 --once --port p)
  zrn_tool_exit(monitor_timeout_text zrntelvo-monitor 2 --timeout abc)
  if(TARGET zrntelvo-check)
    zrn_tool_exit(check_devices_json zrntelvo-check 2 --devices --json)  # no JSON form: refused, not ignored
  endif()
endif()

# Every tool with a manual page (cmake/manpages.cmake): --version prints the header's
# version, --help exits 0 and names every option its parser accepts (the option literals
# of tools/<name>/*.cpp), and the completion made from the help offers each of them.
find_program(ZRN_BASH bash)
get_property(documented GLOBAL PROPERTY ZRN_DOCUMENTED_TOOLS)
foreach(tool IN LISTS documented)
  string(REGEX REPLACE "^zrntelvo-" "" name ${tool})
  file(GLOB sources ${PROJECT_SOURCE_DIR}/tools/${name}/*.cpp)
  string(REPLACE ";" "|" sources "${sources}")
  get_property(completion TARGET ${tool} PROPERTY ZRN_COMPLETION)
  add_test(NAME tool_args.${name}_help_version_completion
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool} -DVERSION=${PROJECT_VERSION}
      "-DSOURCES=${sources}" -DCOMPLETION=${completion} -DBASH=${ZRN_BASH}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/tool_args/check_help.cmake)
endforeach()
