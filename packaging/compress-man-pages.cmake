# Run by CPack once the packages' files are staged, before it builds them
# (CPACK_PRE_BUILD_SCRIPTS): Debian keeps manual pages compressed with gzip -9n (no name,
# no time stamp), whichever install rule put them there.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(f IN LISTS files)
  if(f MATCHES "/share/man/([a-z_A-Z.@]+/)?man[1-9][^/]*/[^/]+\\.[1-9][^./]*$" AND NOT IS_SYMLINK "${f}")
    execute_process(COMMAND gzip -9nf "${f}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
