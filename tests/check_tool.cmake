# zrntelvo-check on a good and a bad configuration: its output and its exit code.
if(TARGET zrntelvo-check)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/check_tool)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/good.ini
    "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.1\n"
    "[VP_MAP_SETTINGS]\nIP_0_TYPE=1\nIP_0_NAME=PANEL\nIP_0_BO=LAMP,0\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n")
  file(WRITE ${dir}/bad.ini
    "[HW_SETTINGS]\nMODULE_NUMBER=1\n[IP_SETTINGS]\nIP_0=127.0.0.1\n"
    "[VP_MAP_SETTINGS]\nIP_0_TYPE=1\nIP_0_NAME=PANEL\nIP_0_BO=LAMP,2\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n")
  file(WRITE ${dir}/local.ini "[OTHER_SETTINGS]\nCOMM_DELAY=4\n")
  # Exit codes are checked exactly: a crash must not pass as a failed load.
  file(WRITE ${dir}/expect_exit.cmake
    "string(REPLACE \"|\" \";\" files \"\${FILES}\")\n"
    "execute_process(COMMAND \${TOOL} \${files} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)\n"
    "if(NOT \"\${rc}\" STREQUAL \"\${EXPECT}\")\n  message(FATAL_ERROR \"exit \${rc}, expected \${EXPECT}\")\nendif()\n")
  function(zrn_check_exit name expect)
    string(REPLACE ";" "|" files "${ARGN}")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zrntelvo-check> "-DFILES=${files}"
      -DEXPECT=${expect} -P ${dir}/expect_exit.cmake)
  endfunction()

  add_test(NAME check_tool.good COMMAND zrntelvo-check ${dir}/good.ini ${dir}/none.ini ${dir}/local.ini)
  set_tests_properties(check_tool.good PROPERTIES
    PASS_REGULAR_EXPRESSION "Cargando datos configuracion fichero: [^\n]*good.ini\nCargando datos configuracion fichero: [^\n]*none.ini\nArchivo no encontrado...\nCargando datos configuracion fichero: [^\n]*local.ini\nOk...")
  zrn_check_exit(check_tool.good_exit 0 ${dir}/good.ini ${dir}/none.ini ${dir}/local.ini)

  add_test(NAME check_tool.bad COMMAND zrntelvo-check ${dir}/bad.ini)
  set_tests_properties(check_tool.bad PROPERTIES
    PASS_REGULAR_EXPRESSION "Bloque IP_0_BO. Señal error: LAMP")  # UTF-8 for the terminal
  zrn_check_exit(check_tool.bad_exit 1 ${dir}/bad.ini)

  # The findings case by case are the table of tests/unit/check_findings_test.cpp; here
  # the program's module table and its JSON form.
  set(head "[HW_SETTINGS]\nMODULE_NUMBER=2\n[IP_SETTINGS]\nIP_0=127.0.0.1\nIP_1=127.0.0.2\n")
  set(panel "IP_0_TYPE=1\nIP_0_NAME=PANEL\nIP_0_BO=LAMP,0,ENGINEON,0\nIP_0_BI=\nIP_0_AI=\nIP_0_PWM=\nIP_0_RELAY=\n")
  file(WRITE ${dir}/no_signals.ini ${head} "[VP_MAP_SETTINGS]\n" ${panel}
    "IP_1_TYPE=1\nIP_1_NAME=DASH\nIP_1_BO=\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n")
  file(WRITE ${dir}/trailing_text.ini ${head} "[VP_MAP_SETTINGS]\n" ${panel}
    "IP_1_TYPE=1\nIP_1_NAME=DASH\nIP_1_BO=FAN,0\nIP_1_BI=\nIP_1_AI=\nIP_1_PWM=\nIP_1_RELAY=\n"
    "[OTHER_SETTINGS]\nCOMM_DELAY=2ms\n")

  # The module table, and the same findings as JSON.
  add_test(NAME check_tool.module_table COMMAND zrntelvo-check ${dir}/no_signals.ini ${dir}/none.ini ${dir}/none.ini)
  set_tests_properties(check_tool.module_table PROPERTIES PASS_REGULAR_EXPRESSION
    "modules:\n[^\n]*\n +0 PANEL +1 127.0.0.1:1234 +2 +0 +0 +0 +0 +0\n +1 DASH +1 127.0.0.2:1234 +0 +0")
  add_test(NAME check_tool.json COMMAND zrntelvo-check --json ${dir}/trailing_text.ini ${dir}/none.ini ${dir}/none.ini)
  set_tests_properties(check_tool.json PROPERTIES PASS_REGULAR_EXPRESSION
    "^{\"ok\":true,\"findings\":\\[{\"severity\":\"warning\",\"file\":\"[^\"]*trailing_text.ini\",\"line\":22,\"section\":\"OTHER_SETTINGS\",\"key\":\"COMM_DELAY\"")

  add_test(NAME check_tool.missing COMMAND zrntelvo-check ${dir}/absent.ini)
  set_tests_properties(check_tool.missing PROPERTIES PASS_REGULAR_EXPRESSION "Error. Archivo no encontrado")
  zrn_check_exit(check_tool.missing_exit 1 ${dir}/absent.ini)
endif()

# docs/configuration.md is what the loader's own reads and the key descriptions give today.
if(TARGET zrntelvo-check)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/check_tool)
  file(WRITE ${dir}/reference.cmake
    "execute_process(COMMAND \${TOOL} --reference OUTPUT_FILE \${OUT} ERROR_VARIABLE problems RESULT_VARIABLE rc)\n"
    "if(NOT rc EQUAL 0)\n  message(FATAL_ERROR \"zrntelvo-check --reference failed (\${rc}):\\n\${problems}\")\nendif()\n"
    "execute_process(COMMAND \${CMAKE_COMMAND} -E compare_files \${OUT} \${DOC} RESULT_VARIABLE same)\n"
    "file(REMOVE \${OUT})\n"
    "if(NOT same EQUAL 0)\n  message(FATAL_ERROR \"docs/configuration.md differs from the loader's key tables: \"\n"
    "    \"regenerate it with zrntelvo-check --reference > docs/configuration.md\")\nendif()\n")
  add_test(NAME config_reference COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:zrntelvo-check>
    -DOUT=${dir}/configuration.md -DDOC=${PROJECT_SOURCE_DIR}/docs/configuration.md -P ${dir}/reference.cmake)
endif()
