# Compiles SOURCE twice against the library headers: as it stands, which must succeed
# without a warning, and with MISUSE defined (and the options of its "// misuse:" line),
# which must fail with exactly one error, matching its "// expect:" line.
# Run with -DCXX=... -DSOURCE=... -DINCLUDE=dir;dir...
file(STRINGS "${SOURCE}" expect REGEX "^// expect: ")
file(STRINGS "${SOURCE}" misuse REGEX "^// misuse: ")
string(REGEX REPLACE "^// expect: " "" expect "${expect}")
string(REGEX REPLACE "^// misuse: " "" misuse "${misuse}")
separate_arguments(misuse)
list(TRANSFORM INCLUDE PREPEND -I)
set(cc ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror ${INCLUDE} "${SOURCE}")

execute_process(COMMAND ${cc} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the right use does not compile:\n${out}")
endif()
execute_process(COMMAND ${cc} -DMISUSE ${misuse} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX MATCHALL "error:" errors "${out}")
list(LENGTH errors n)
if(rc EQUAL 0 OR NOT n EQUAL 1 OR NOT out MATCHES "${expect}")
  message(FATAL_ERROR "the misuse must fail with one error matching '${expect}', not with status ${rc}:\n${out}")
endif()
