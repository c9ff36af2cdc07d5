# How packagers and parent projects configure the library:
# - top level with -DBUILD_TESTING=OFF and no build type, on a machine without GoogleTest
#   and Google Benchmark: configures as Release and builds everything;
# - inside a parent project that has tests of its own: none of ours and no tools, the
#   library under its package name ZRNTelvo::zrntelvo, a host built and run against it.
# -DSOURCE_DIR= -DWORK_DIR= -DJOBS= [-DTOP_DIR= the top level's build folder: beside the
# build's own, at its depth, so that the compiler cache of tools/test-all.sh serves it the
# objects the build compiled with the same command; default WORK_DIR/top]
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
function(cache_value dir name var)
  file(STRINGS ${dir}/CMakeCache.txt line REGEX "^${name}:")
  string(REGEX REPLACE "^[^=]*=" "" value "${line}")
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

if(NOT TOP_DIR)
  set(TOP_DIR ${WORK_DIR}/top)
endif()
file(REMOVE_RECURSE ${WORK_DIR} ${TOP_DIR})
set(no_test_libraries -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

set(top ${TOP_DIR})
# Warnings are errors here as in every build of the test command; the objects are then
# compiled as in the Release build.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${top} -G Ninja -DBUILD_TESTING=OFF ${no_test_libraries} -DZRN_WERROR=ON)
cache_value(${top} CMAKE_BUILD_TYPE type)
if(NOT type STREQUAL "Release")
  message(FATAL_ERROR "without a build type the top level builds '${type}', not Release")
endif()
run(${CMAKE_COMMAND} --build ${top} -j ${JOBS})
run(ctest --test-dir ${top} -N)
if(NOT out MATCHES "Total Tests: 0")
  message(FATAL_ERROR "tests registered with BUILD_TESTING=OFF:\n${out}")
endif()
foreach(target IN ITEMS zrn_unit_tests zrn_bench)
  if(EXISTS ${top}/${target} OR EXISTS ${top}/tests/${target})
    message(FATAL_ERROR "${target} was built with BUILD_TESTING=OFF")
  endif()
endforeach()

set(parent ${WORK_DIR}/parent)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/parent -B ${parent} -G Ninja ${no_test_libraries}
  -DZRN_SOURCE=${SOURCE_DIR} -DHOST_SOURCE=${SOURCE_DIR}/tests/install/host.c)
run(ctest --test-dir ${parent} -N)
if(NOT out MATCHES "Total Tests: 1\n")
  message(FATAL_ERROR "the parent project sees tests besides its own:\n${out}")
endif()
run(${CMAKE_COMMAND} --build ${parent} -j ${JOBS})
if(EXISTS ${parent}/zrntelvo/zrntelvo-check)
  message(FATAL_ERROR "the tools were built inside a parent project")
endif()
run(ctest --test-dir ${parent} --output-on-failure)
file(REMOVE_RECURSE ${WORK_DIR} ${TOP_DIR})
message(STATUS "top level without tests and inside a parent project: configured and built")
