# Makes the man page of tarmelin-cli with help2man from the program's own
# --help, the help of its commands added as sections of their own.
#   cmake -DCLI=... -DHELP2MAN=... -DOUT=... -P cli-man.cmake

function(help_of command out)
  execute_process(COMMAND "${CLI}" ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${command} --help failed")
  endif()
  # Shown as it is printed: backslashes escaped, and no line taken for a
  # request by starting with a dot or a quote.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(tags tags)
help_of(attrs attrs)
help_of(clean clean)
get_filename_component(dir "${OUT}" DIRECTORY)
set(include "${dir}/tarmelin-cli.h2m")
file(WRITE "${include}"
  "[SEE ALSO]\n.BR tarmelin (1)\n"
  "[COMMAND TAGS]\n.nf\n${tags}.fi\n"
  "[COMMAND ATTRS]\n.nf\n${attrs}.fi\n"
  "[COMMAND CLEAN]\n.nf\n${clean}.fi\n")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
          "--name=list and clean up the tags of HTML pages"
          "--include=${include}" "--output=${OUT}" "${CLI}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${CLI}")
endif()
