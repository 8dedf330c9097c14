# Fails when a text of the windows has no English translation yet: gathers
# the texts of the sources into a copy of the Linguist file, as
# `update_translations` would, and looks for any left unfinished.
#
#   cmake -DLUPDATE=... -DTS_FILE=... -DSOURCES="a.cpp|b.cpp" -DINCLUDE_DIR=...
#         -DWORK_DIR=... -P this
string(REPLACE "|" ";" sources "${SOURCES}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(copy "${WORK_DIR}/tarmelin_en.ts")
file(COPY_FILE "${TS_FILE}" "${copy}")
execute_process(
  COMMAND "${LUPDATE}" -silent -no-obsolete -locations none -I "${INCLUDE_DIR}" ${sources}
          -ts "${copy}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result})")
endif()
file(READ "${copy}" text)
string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\">"
       untranslated "${text}")
if(untranslated)
  list(JOIN untranslated "" untranslated)
  string(REGEX REPLACE "<translation[^>]*>" "" untranslated "${untranslated}")
  string(REGEX REPLACE "</source>[ \t\r\n]*" "" untranslated "${untranslated}")
  string(REGEX REPLACE "<source>" "\n  " untranslated "${untranslated}")
  message(FATAL_ERROR
    "Texts without an English translation (run `cmake --build build --target "
    "update_translations` and translate them in ${TS_FILE}):${untranslated}")
endif()
