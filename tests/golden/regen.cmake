# Rewrites the golden listings from the programs just built, after a deliberate change to
# zeqdump's output:  cmake --build --preset release --target golden,  then review the
# change with  git diff tests/golden  before committing it.
# Takes HOISTER, OPDEMO, ECHODEMO, ZEQDUMP, SAMPLE (the sample object file) and GOLDEN (this
# directory); works in a directory of its own under the build tree.
set(work ${CMAKE_CURRENT_BINARY_DIR}/golden-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(COPY ${SAMPLE} DESTINATION ${work})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  set(out "${out}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

run(${HOISTER} sample.ZEB sample.ZEQ)
run(${OPDEMO})
run(${ECHODEMO})
foreach(name sample.ZEB sample.ZEQ example.ZEQ readtest.ZEQ)
  run(${ZEQDUMP} ${name})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zeqdump ${name} exited with ${rc}")
  endif()
  file(WRITE ${GOLDEN}/${name}.txt "${out}")
endforeach()

# The JSON document, one key to a line so that a change reads as a diff.
find_program(PYTHON3 python3 REQUIRED)
run(${ZEQDUMP} --json example.ZEQ)
file(WRITE ${work}/example.json "${out}")
run(${PYTHON3} -m json.tool --indent 1 example.json)
file(WRITE ${GOLDEN}/example.ZEQ.json "${out}")
file(REMOVE_RECURSE ${work})
