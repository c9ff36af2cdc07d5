# The code every backend shares, POSIX code shared by Unix-like systems, and the
# Linux-only device code.
set(ZRN_PLATFORM_BACKEND common posix linux)
find_package(Threads REQUIRED)
# The ALSA sound player loads its library at run time.
set(ZRN_PLATFORM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
set(ZRN_EXE_LINK_OPTIONS "")

# Only the exports are visible: a version script names them and hides everything else,
# static archives included.
function(zrn_configure_shared_library target exports)
  set(map "{\n  global:\n")
  foreach(e IN LISTS exports)
    string(APPEND map "    ${e};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  file(WRITE ${CMAKE_BINARY_DIR}/zrntelvo.map "${map}")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CMAKE_BINARY_DIR}/zrntelvo.map -Wl,--exclude-libs,ALL)
  # clang links a sanitizer's run-time into the programs only, which give its symbols to the
  # libraries they load: there the library's references to it stay open until it is loaded.
  if(NOT (ZRN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # libzrntelvo.so.1 is the SONAME: the number changes only when the exports change
  # incompatibly.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME zrntelvo
    VERSION ${PROJECT_VERSION} SOVERSION ${ZRN_ABI_VERSION}
    LINK_DEPENDS ${CMAKE_BINARY_DIR}/zrntelvo.map)
endfunction()
