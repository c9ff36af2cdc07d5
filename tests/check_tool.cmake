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
    PASS_REGULAR_EXPRESSION "Bloque IP_0_BO. Se.al error: LAMP")
  zrn_check_exit(check_tool.bad_exit 1 ${dir}/bad.ini)

  add_test(NAME check_tool.missing COMMAND zrntelvo-check ${dir}/absent.ini)
  set_tests_properties(check_tool.missing PROPERTIES PASS_REGULAR_EXPRESSION "Error. Archivo no encontrado")
  zrn_check_exit(check_tool.missing_exit 1 ${dir}/absent.ini)
endif()
