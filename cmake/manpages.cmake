# The tools' manual pages and bash completions, made from each tool's --help when it is
# built (cmake/tool_docs.cmake; the pages with help2man, Debian package help2man) and
# installed with the tools: pages to share/man/man1, completions to
# share/bash-completion/completions. One line per tool at the end of this file.
include(GNUInstallDirs)
find_program(ZRN_HELP2MAN help2man)
if(NOT ZRN_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  message(STATUS "The tools' manual pages are not made: no help2man (Debian package help2man)")
endif()

# zrn_tool_docs(TARGET "what it does, for the page's NAME line")
function(zrn_tool_docs tool summary)
  if(NOT TARGET ${tool} OR CMAKE_CROSSCOMPILING)  # a cross-built tool cannot tell its help here
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/tool-docs)
  set(completion ${dir}/completion/${tool})
  set(outputs ${completion})
  if(ZRN_HELP2MAN)
    set(page ${dir}/${tool}.1)
    list(APPEND outputs ${page})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool} -DSUMMARY=${summary}
      -DHELP2MAN=${ZRN_HELP2MAN} -DPAGE=${dir}/${tool}.1 -DCOMPLETION=${completion}
      -DTEMPLATE=${PROJECT_SOURCE_DIR}/tools/completion/completion.bash.in
      -P ${PROJECT_SOURCE_DIR}/cmake/tool_docs.cmake
    DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/tool_docs.cmake ${PROJECT_SOURCE_DIR}/tools/completion/completion.bash.in
    COMMENT "Manual page and completion of ${tool}" VERBATIM)
  add_custom_target(${tool}-docs ALL DEPENDS ${outputs})
  # tests/tool_args.cmake tests the help, the version and the completion of these tools.
  set_property(GLOBAL APPEND PROPERTY ZRN_DOCUMENTED_TOOLS ${tool})
  set_property(TARGET ${tool} PROPERTY ZRN_COMPLETION ${completion})
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
  if(ZRN_HELP2MAN)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endfunction()

zrn_tool_docs(zrntelvo-check "explain a cabin configuration before the cabin starts")
zrn_tool_docs(zrntelvo-sim "play the I/O modules of a cabin configuration on a desk")
zrn_tool_docs(zrntelvo-monitor "show a running cabin live: modules, signals, dashboard")
zrn_tool_docs(zrntelvo-agent "serve a cabin PC's metrics, dashboard and support bundles to the fleet")
zrn_tool_docs(zrntelvo-fleet "show every cabin of a fleet on one page, from Prometheus")
