# Installs the build into a fresh prefix, checks the versioned shared library and the tools,
# then builds and runs a C99 host against it, once through pkg-config and once through
# find_package, with the version a user asks for.
# -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DVERSION=<the project's version>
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
run(${env} pkg-config --modversion zrntelvo)
string(STRIP "${out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "zrntelvo.pc says version ${pc_version}, not ${VERSION}")
endif()
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
run(${env} pkg-config --atleast-version=${major} zrntelvo)
run(${env} pkg-config --variable=libdir zrntelvo)
string(STRIP "${out}" libdir)
# libzrntelvo.so -> libzrntelvo.so.<major> -> libzrntelvo.so.<version>, whose SONAME is
# libzrntelvo.so.<major>: the ABI's number is the version's major number.
set(real libzrntelvo.so.${VERSION})
foreach(link IN ITEMS "libzrntelvo.so:libzrntelvo.so.${major}" "libzrntelvo.so.${major}:${real}")
  string(REPLACE ":" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT IS_SYMLINK ${libdir}/${name})
    message(FATAL_ERROR "${libdir}/${name} is not a symbolic link")
  endif()
  file(READ_SYMLINK ${libdir}/${name} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${name} points to ${points_to}, not ${target}")
  endif()
endforeach()
if(IS_SYMLINK ${libdir}/${real} OR NOT EXISTS ${libdir}/${real})
  message(FATAL_ERROR "${real} is not installed as a file")
endif()
run(objdump -p ${libdir}/${real})
if(NOT out MATCHES "SONAME +libzrntelvo\\.so\\.${major}\n")
  message(FATAL_ERROR "the library's SONAME is not libzrntelvo.so.${major}")
endif()

# The tools, each of which answers --help.
foreach(tool IN ITEMS check sim monitor)
  set(exe ${prefix}/bin/zrntelvo-${tool})
  if(NOT EXISTS ${exe})
    message(FATAL_ERROR "zrntelvo-${tool} not installed in ${prefix}/bin")
  endif()
  run(${exe} --help)
  if(NOT out MATCHES "zrntelvo-${tool}")
    message(FATAL_ERROR "zrntelvo-${tool} --help says: ${out}")
  endif()
endforeach()

run(gcc -std=c99 -pedantic -Wall -Wextra -Werror ${SOURCE_DIR}/tests/install/host.c ${flags} -o ${WORK_DIR}/host)
run(objdump -p ${WORK_DIR}/host)
if(NOT out MATCHES "NEEDED +libzrntelvo\\.so\\.${major}\n")
  message(FATAL_ERROR "the host does not need libzrntelvo.so.${major}")
endif()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/host)
if(NOT out MATCHES "host: all checks passed")
  message(FATAL_ERROR "host did not pass: ${out}")
endif()

# The package answers find_package(ZRNTelvo <major>) and refuses the next major number.
math(EXPR next_major "${major} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer-next
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${SOURCE_DIR}/tests/install/host.c
    -DREQUESTED_VERSION=${next_major}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "version: ${VERSION}")
  message(FATAL_ERROR "find_package(ZRNTelvo ${next_major}) did not refuse version ${VERSION}:\n${out}\n${err}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer -G Ninja
  -DCMAKE_PREFIX_PATH=${prefix} -DHOST_SOURCE=${SOURCE_DIR}/tests/install/host.c
  -DREQUESTED_VERSION=${major} -DCMAKE_C_FLAGS=-Wall\ -Werror)
if(NOT out MATCHES "ZRNTelvo ${VERSION} found")
  message(FATAL_ERROR "the consumer did not find version ${VERSION}:\n${out}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT out MATCHES "host: all checks passed")
  message(FATAL_ERROR "consumer did not pass: ${out}")
endif()
message(STATUS "installed package works through pkg-config and find_package")
