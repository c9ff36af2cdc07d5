set(ZRN_PLATFORM_BACKEND common win32)  # backend folders under platform/
set(ZRN_PLATFORM_LIBS ws2_32 winmm setupapi hid)
enable_language(RC)
# Windows 7 API level (slim locks, condition variables); the lean headers keep winsock.h
# out of windows.h so that winsock2.h can be used.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# The compiler's runtime is linked in, so the DLL and the tools start on a bare Windows.
set(ZRN_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
set(ZRN_EXE_LINK_OPTIONS ${ZRN_STATIC_RUNTIME})

# ZRNTelvo.dll with undecorated exports and the compiler's runtime linked in, so a host
# needs nothing else. The module-definition file names exactly the built exports.
function(zrn_configure_shared_library target exports)
  set(def "LIBRARY ZRNTelvo.dll\nEXPORTS\n")
  foreach(e IN LISTS exports)
    string(APPEND def "  ${e}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/zrntelvo.def "${def}")
  # The version resource carries the header's version (the file's properties, installers).
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zrntelvo.rc.in ${CMAKE_BINARY_DIR}/zrntelvo.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/zrntelvo.def ${CMAKE_BINARY_DIR}/zrntelvo.rc)
  target_link_options(${target} PRIVATE ${ZRN_STATIC_RUNTIME} -Wl,--kill-at
    -Wl,--exclude-all-symbols)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ZRNTelvo IMPORT_PREFIX "lib"
    IMPORT_SUFFIX ".dll.a" LINK_DEPENDS ${CMAKE_BINARY_DIR}/zrntelvo.def)
endfunction()
