# The host-language bindings against the library and the module simulator: C# under Mono
# and Python under pytest (tests/hosts/). Linux normal builds with the tools; each runs in
# a network namespace of its own when the test may make one (tools/isolated.sh,
# zrn_network_test), otherwise in turn with the other tests that bind fixed ports.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZRN_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND TARGET zrntelvo-sim)
  set(hosts ${CMAKE_CURRENT_SOURCE_DIR}/hosts)
  set(isolated ${PROJECT_SOURCE_DIR}/tools/isolated.sh)
  find_program(ZRN_MCS mcs)
  find_program(ZRN_MONO mono)
  if(ZRN_MCS AND ZRN_MONO)
    add_test(NAME host_csharp
      COMMAND ${isolated} ${hosts}/csharp.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:zrntelvo>
        $<TARGET_FILE:zrntelvo-sim> ${CMAKE_CURRENT_BINARY_DIR}/host-csharp)
    set_tests_properties(host_csharp PROPERTIES LABELS hosts TIMEOUT 120)
    zrn_network_test(host_csharp)
  else()
    message(STATUS "The C# host test is not built: no mcs and mono (Debian mono-devel)")
  endif()
  find_program(ZRN_PYTEST NAMES pytest-3 pytest)
  if(ZRN_PYTEST)
    add_test(NAME host_python
      COMMAND ${isolated} ${hosts}/python.sh ${ZRN_PYTEST} ${PROJECT_SOURCE_DIR}
        ${CMAKE_CURRENT_BINARY_DIR}/host-python)
    set_tests_properties(host_python PROPERTIES LABELS hosts TIMEOUT 120
      ENVIRONMENT "ZRNTELVO_LIBRARY=$<TARGET_FILE:zrntelvo>;ZRNTELVO_SIM=$<TARGET_FILE:zrntelvo-sim>;ZRNTELVO_CABIN=${hosts}/cabin.ini")
    zrn_network_test(host_python)
  else()
    message(STATUS "The Python host test is not built: no pytest (Debian python3-pytest)")
  endif()
  # A host's typed code against the binding's types (the binding itself calls untyped ctypes).
  find_program(ZRN_MYPY mypy)
  if(ZRN_MYPY)
    add_test(NAME host_python_types
      COMMAND ${ZRN_MYPY} --strict --follow-imports=silent --no-incremental ${hosts}/typed_use.py
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python)
    set_tests_properties(host_python_types PROPERTIES LABELS hosts TIMEOUT 120)
  else()
    message(STATUS "The Python typing test is not built: no mypy (Debian mypy)")
  endif()
endif()
