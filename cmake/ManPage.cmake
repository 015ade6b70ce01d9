# cmake -P: makes a man page from its template and the program's own help text, so that the
# page lists what the program lists. The template's line @KEL_HELP_SECTIONS@ becomes what
# `PROGRAM --man-sections` prints (the same tables that print --help); @KEL_VERSION@ the
# version. Variables: PROGRAM, TEMPLATE, OUTPUT, VERSION.
# A sanitized build's program prints the same; what GUI libraries keep at exit is no leak of
# ours, and must not fail the build.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --man-sections
                OUTPUT_VARIABLE sections ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR sections STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --man-sections failed (${status}): ${problem}")
endif()
file(READ ${TEMPLATE} page)
string(FIND "${page}" "@KEL_HELP_SECTIONS@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no @KEL_HELP_SECTIONS@ line")
endif()
string(REPLACE "@KEL_HELP_SECTIONS@\n" "${sections}" page "${page}")
string(REPLACE "@KEL_VERSION@" "${VERSION}" page "${page}")
# Written beside and renamed over, so an interrupted build leaves no half page.
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
