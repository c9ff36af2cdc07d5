# zrn_embed_page(TARGET NAME HEADER NAMESPACE TABLE COUNT ASSETS...): a page's files, each
# "path|content type|file", built into TARGET as the table TABLE of COUNT entries of the
# Asset type HEADER declares in NAMESPACE (cmake/embed_assets.cmake writes it).
function(zrn_embed_page target name header namespace table count)
  set(out ${PROJECT_BINARY_DIR}/${name}_assets.cpp)
  set(files "")
  foreach(a IN LISTS ARGN)
    string(REGEX REPLACE "^[^|]*\\|[^|]*\\|" "" f "${a}")
    list(APPEND files ${f})
  endforeach()
  string(REPLACE ";" "\n" lines "${ARGN}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/${name}_assets.txt CONTENT "${lines}\n")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DLIST=${PROJECT_BINARY_DIR}/${name}_assets.txt -DOUT=${out} -DHEADER=${header}
      -DNAMESPACE=${namespace} -DTABLE=${table} -DCOUNT=${count} -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake ${PROJECT_BINARY_DIR}/${name}_assets.txt
    COMMENT "Embedding the ${name} page")
  target_sources(${target} PRIVATE ${out})
endfunction()
