# A tool's --version and --help, and its bash completion (cmake -P):
# -DTOOL=program -DNAME=zrntelvo-x -DVERSION=1.2.3 -DSOURCES=a.cpp|b.cpp -DCOMPLETION=file
# -DBASH=bash-or-empty. Every option the parser compares an argument with (a "--name" or
# "-x" literal of its sources; "-Inf" is no option) must be named by the help and offered by
# the completion.
cmake_minimum_required(VERSION 3.25)
set(problems "")

execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 10)
if(NOT rc STREQUAL "0" OR NOT out STREQUAL "${NAME} ${VERSION}\n")
  string(APPEND problems "--version: exit ${rc}, printed '${out}${err}', not '${NAME} ${VERSION}'\n")
endif()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 10)
if(NOT rc STREQUAL "0")
  string(APPEND problems "--help: exit ${rc}: ${err}\n")
endif()

string(REPLACE "|" ";" sources "${SOURCES}")
set(options --help --version)
foreach(src IN LISTS sources)
  file(READ ${src} text)
  string(REGEX MATCHALL "\"(--[A-Za-z][A-Za-z0-9-]*|-[A-Za-z])\"" found "${text}")
  foreach(o IN LISTS found)
    string(REPLACE "\"" "" o "${o}")
    list(APPEND options ${o})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count LESS 3)
  string(APPEND problems "found only ${options} in ${SOURCES}: not the parser's sources?\n")
endif()
foreach(o IN LISTS options)
  if(NOT help MATCHES "(^|[^A-Za-z0-9-])${o}([^A-Za-z0-9-]|$)")
    string(APPEND problems "--help does not name ${o}\n")
  endif()
endforeach()

if(BASH)
  string(REPLACE "-" "_" function "${NAME}")
  execute_process(COMMAND ${BASH} -c
    "source \"$0\" && COMP_WORDS=(${NAME} -) && COMP_CWORD=1 && _${function} && printf '%s\\n' \"\${COMPREPLY[@]}\""
    ${COMPLETION} OUTPUT_VARIABLE offered RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    string(APPEND problems "the completion ${COMPLETION} failed (${rc}): ${err}\n")
  endif()
  string(REPLACE "\n" ";" offered "${offered}")
  foreach(o IN LISTS options)
    if(NOT o IN_LIST offered)
      string(APPEND problems "the completion does not offer ${o}\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "${NAME}:\n${problems}")
endif()
message(STATUS "${NAME}: --version ${VERSION}, --help names and the completion offers: ${options}")
