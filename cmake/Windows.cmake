set(ZRN_PLATFORM_BACKEND win32)
set(ZRN_PLATFORM_LIBS ws2_32 winmm)

# ZRNTelvo.dll with undecorated exports and the compiler's runtime linked in, so a host
# needs nothing else.
function(zrn_configure_shared_library target exports)
  set(def "LIBRARY ZRNTelvo.dll\nEXPORTS\n")
  foreach(e IN LISTS exports)
    string(APPEND def "  ${e}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/zrntelvo.def "${def}")
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/zrntelvo.def)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ZRNTelvo IMPORT_PREFIX "lib"
    IMPORT_SUFFIX ".dll.a")
endfunction()
