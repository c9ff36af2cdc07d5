# Installs the build into a fresh prefix, then builds and runs a C99 host against it,
# once through pkg-config and once through find_package.
# -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR=
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${WORK_DIR}/run)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE pc_files ${prefix}/zrntelvo.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "zrntelvo.pc not installed exactly once: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir})

run(${env} pkg-config --cflags --libs zrntelvo)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${env} pkg-config --variable=libdir zrntelvo)
string(STRIP "${out}" libdir)
run(gcc -std=c99 -pedantic -Wall -Wextra -Werror ${SOURCE_DIR}/tests/install/host.c ${flags} -o ${WORK_DIR}/host)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/host)
if(NOT out MATCHES "host: all checks passed")
  message(FATAL_ERROR "host did not pass: ${out}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer -G Ninja
  -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${SOURCE_DIR}/tests/install/host.c
  -DCMAKE_C_FLAGS=-Wall\ -Werror)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT out MATCHES "host: all checks passed")
  message(FATAL_ERROR "consumer did not pass: ${out}")
endif()
message(STATUS "installed package works through pkg-config and find_package")
