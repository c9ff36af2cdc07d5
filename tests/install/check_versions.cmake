# Every place that carries the version says the same as the header's macros, from which
# the project takes its own: the version text macro, the Python package and the C# binding.
# -DSOURCE_DIR= -DVERSION=<the project's version>
cmake_minimum_required(VERSION 3.25)

function(expect file regex what)
  file(READ ${SOURCE_DIR}/${file} text)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${file}: no ${what}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${file}: ${what} is ${CMAKE_MATCH_1}, the header's version is ${VERSION}")
  endif()
endfunction()

expect(include/zrntelvo.h "\n#define ZRNTELVO_VERSION_STRING \"([^\"]*)\"\n" "ZRNTELVO_VERSION_STRING")
expect(bindings/python/zrntelvo/__init__.py "\n__version__ = \"([^\"]*)\"\n" "__version__")
expect(bindings/csharp/ZRNTelvo.cs "const string BindingVersion = \"([^\"]*)\";" "BindingVersion")
# The Python package takes its version from __version__, not from a number of its own.
file(READ ${SOURCE_DIR}/bindings/python/pyproject.toml pyproject)
if(NOT pyproject MATCHES "dynamic = \\[\"version\"\\]" OR NOT pyproject MATCHES "version = { *attr = \"zrntelvo.__version__\" *}")
  message(FATAL_ERROR "bindings/python/pyproject.toml does not take its version from zrntelvo.__version__")
endif()
message(STATUS "every version is ${VERSION}")
