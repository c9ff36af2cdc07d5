# Makes a tool's manual page and bash completion from its --help (cmake -P, at build time):
# -DTOOL=program -DNAME=zrntelvo-x -DSUMMARY=text -DHELP2MAN=path-or-empty -DPAGE=file.1
# -DCOMPLETION=file -DTEMPLATE=tools/completion/completion.bash.in
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${NAME} --help failed (${rc})")
endif()

# The completion offers every option the help names.
string(REGEX MATCHALL "[ \t\n(,](--[A-Za-z][A-Za-z0-9-]*|-[A-Za-z])" found "\n${help}")
set(options "")
foreach(o IN LISTS found)
  string(REGEX REPLACE "^[ \t\n(,]" "" o "${o}")
  list(APPEND options ${o})
endforeach()
list(REMOVE_DUPLICATES options)
list(SORT options)
list(JOIN options " " OPTIONS)
string(REPLACE "-" "_" FUNCTION "${NAME}")
file(READ ${TEMPLATE} text)
string(REPLACE "@TOOL@" "${NAME}" text "${text}")
string(REPLACE "@FUNCTION@" "${FUNCTION}" text "${text}")
string(REPLACE "@OPTIONS@" "${OPTIONS}" text "${text}")
file(WRITE ${COMPLETION} "${text}")

if(NOT HELP2MAN)
  return()
endif()
# help2man reads headings ("Options:"), option lines and paragraphs. A later "usage: ..."
# line (the monitor's modes) becomes a heading, and a paragraph indented by two spaces
# under it is set as text, not as part of an option's description.
string(REGEX REPLACE "\nusage: ([^\n]*)" "\n\\1:" help "${help}")
string(REGEX REPLACE "\n  ([^ -][^\n]*)" "\n\\1" help "${help}")
string(REGEX REPLACE "\nor: " "\n  or: " help "${help}")
# help2man runs a stand-in that prints the text so arranged, under the tool's name.
get_filename_component(dir ${PAGE} DIRECTORY)
set(text_file ${dir}/help/${NAME}.txt)
set(script ${dir}/help/${NAME})
file(WRITE ${text_file} "${help}")
file(WRITE ${script} "#!/bin/sh\nif [ \"$1\" = --version ]; then exec '${TOOL}' --version; fi\nexec cat '${text_file}'\n")
file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${HELP2MAN} --no-info --name=${SUMMARY} --output=${PAGE} ${script}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "help2man for ${NAME} failed (${rc}): ${err}")
endif()
