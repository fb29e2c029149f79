# Installs the build into a temporary prefix and checks the five programs and their manual
# pages, rendering each page, and that every installed library keeps its symbols inside
# namespace yavu (beside the standard library's), a shared one exporting nothing else and
# finding the others it needs.
# With PYTHON (an interpreter), the Python module too, imported from the prefix alone with
# the environment PYTHON_ENV (a list of NAME=VALUE) for one call of each kind.
# Run with -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... [-DPYTHON=... -DSMOKE=... -DSAMPLE=... -DPYTHON_ENV=...]
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
# man renders the page without a warning, and it has the section heading.
function(render page heading)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat PAGER=cat MANWIDTH=80 man -l "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  string(FIND "${text}" "${heading}" found)
  if(NOT rc EQUAL 0 OR found EQUAL -1 OR NOT err STREQUAL "")
    get_filename_component(name "${page}" NAME)
    message(FATAL_ERROR "man -l ${name} did not render cleanly: ${err}")
  endif()
endfunction()

foreach(p hoister opdemo echodemo zeqdump zeqasm)
  if(NOT EXISTS "${PREFIX}/bin/${p}")
    message(FATAL_ERROR "bin/${p} not installed")
  endif()
  set(page "${PREFIX}/share/man/man1/${p}.1.gz")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "man page ${p}.1.gz not installed")
  endif()
  render("${page}" "EXIT STATUS")
endforeach()

# The outermost namespace of every global symbol an archive defines, by its mangled name:
# yavu, std or the compiler's own; a name outside them, as "Hoister::" or a C function
# was, fails.
file(GLOB archives "${PREFIX}/${LIBDIR}/libyavu-*.a")
file(GLOB shared "${PREFIX}/${LIBDIR}/libyavu-*.so")
if(NOT archives)
  message(FATAL_ERROR "no libyavu-*.a in ${LIBDIR}")
endif()
foreach(lib IN LISTS archives)
  execute_process(COMMAND nm -g --defined-only --format=posix "${lib}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX REPLACE "[^\n]*\\.o\\]:\n" "" out "${out}")  # the members' names
  string(REGEX REPLACE " [^\n]*" "" out "${out}")
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE "\n" ";" symbols "${out}")
  foreach(s IN LISTS symbols)
    if(NOT s MATCHES "^_Z(TV|TI|TS|GV|TW|TH)?Z?N?[rVK]*[RO]?(4yavu|St|9__gnu_cxx)" AND NOT s MATCHES "^DW\\.ref\\.")
      message(FATAL_ERROR "${lib} defines ${s}, outside namespace yavu")
    endif()
  endforeach()
endforeach()
# A shared library exports the public API only: no standard library instance, no namespace
# of its own implementation.
foreach(lib IN LISTS shared)
  execute_process(COMMAND nm -D -C --defined-only --format=posix "${lib}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX REPLACE " [A-Za-z] [0-9a-f]+( [0-9a-f]+)?\n" ";" symbols "${out}")
  list(REMOVE_ITEM symbols "")
  foreach(s IN LISTS symbols)
    if(NOT s MATCHES "^yavu::" OR s MATCHES "^yavu::(hoist|text|detail|format|instr|le|zeb|zeq)::")
      message(FATAL_ERROR "${lib} exports ${s}, which no public header declares")
    endif()
  endforeach()
endforeach()
# Each shared library finds the others it needs beside itself, wherever the prefix lies: a
# program's run path does not serve the libraries it loads.
foreach(lib IN LISTS shared)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ldd "${lib}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX MATCHALL "libyavu-[^\n]*" needed "${out}")
  foreach(line IN LISTS needed)
    string(FIND "${line}" " => ${PREFIX}/" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "${lib} does not find the libraries it needs in the prefix:\n${out}")
    endif()
  endforeach()
endforeach()
# The format and instruction-set pages, made at build time: man -w finds each by its name,
# and man -k yavu finds every page once the prefix has its index.
set(man "${PREFIX}/share/man")
foreach(page yavu-zeb.5 yavu-zeq.5 yavu-isa.7)
  string(REGEX REPLACE "\\.([0-9])$" "" name ${page})
  string(REGEX REPLACE ".*\\." "" section ${page})
  execute_process(COMMAND man -M "${man}" -w ${section} ${name} RESULT_VARIABLE rc OUTPUT_VARIABLE where ERROR_VARIABLE err)
  string(STRIP "${where}" where)
  if(NOT rc EQUAL 0 OR NOT where STREQUAL "${man}/man${section}/${page}.gz")
    message(FATAL_ERROR "man -w ${section} ${name} found '${where}': ${err}")
  endif()
  render("${where}" "SEE ALSO")
endforeach()
execute_process(COMMAND mandb -q "${man}" RESULT_VARIABLE rc)
execute_process(COMMAND man -M "${man}" -k yavu RESULT_VARIABLE rc OUTPUT_VARIABLE found)
foreach(name hoister opdemo echodemo zeqdump zeqasm yavu-zeb yavu-zeq yavu-isa)
  if(NOT found MATCHES "(^|\n)${name} \\(")
    message(FATAL_ERROR "man -k yavu does not find ${name}:\n${found}")
  endif()
endforeach()
if(PYTHON)
  set(site "${PREFIX}/lib/python3/dist-packages")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${PYTHON_ENV} PYTHONPATH=${site} ${PYTHON} -S "${SMOKE}" "${site}" "${SAMPLE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^yavu: every call ok")
    message(FATAL_ERROR "the installed Python module: status ${rc}, output '${out}', errors '${err}'")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
