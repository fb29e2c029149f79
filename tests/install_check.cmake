# Installs the build into a temporary prefix and checks the five programs and their manual
# pages, rendering each page. Run with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(p hoister opdemo echodemo zeqdump zeqasm)
  if(NOT EXISTS "${PREFIX}/bin/${p}")
    message(FATAL_ERROR "bin/${p} not installed")
  endif()
  set(page "${PREFIX}/share/man/man1/${p}.1.gz")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "man page ${p}.1.gz not installed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat PAGER=cat MANWIDTH=80 man -l "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  string(FIND "${text}" "EXIT STATUS" found)
  if(NOT rc EQUAL 0 OR found EQUAL -1 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${p}.1.gz did not render cleanly: ${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
