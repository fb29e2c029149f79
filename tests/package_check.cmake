# Makes both .debs with cpack, checks them with lintian when LINTIAN is set (no error and no
# warning), unpacks them into a scratch root and runs each program from there.
# Run with -DBUILD_DIR=... -DWORK=... -DSAMPLE=... [-DLINTIAN=...]
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/root" "${WORK}/run")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs "${WORK}/yavu-tools_*.deb" "${WORK}/libyavu-dev_*.deb")
list(LENGTH debs n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 2)
  message(FATAL_ERROR "cpack made no yavu-tools and libyavu-dev .debs: ${out}")
endif()
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "lintian: status ${rc}\n${out}${err}")
  endif()
endif()
foreach(deb IN LISTS debs)
  execute_process(COMMAND dpkg-deb -x ${deb} "${WORK}/root" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
endforeach()

function(run expect_rc expect_out)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}/run"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${expect_out}" at)
  if(NOT rc EQUAL expect_rc OR at EQUAL -1 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${ARGN}: status ${rc}, output '${out}', errors '${err}'")
  endif()
endfunction()

set(usr "${WORK}/root/usr")
foreach(f share/man/man1/hoister.1.gz share/man/man1/opdemo.1.gz share/man/man1/echodemo.1.gz
          share/man/man1/zeqdump.1.gz share/man/man1/zeqasm.1.gz include/yavu/Translate.hpp
          include/yavu/Text.hpp lib/libyavu-translate.a lib/libyavu-asm.a lib/cmake/yavu/yavuConfig.cmake
          include/yavu/Inspect.hpp lib/libyavu-inspect.a share/yavu/zeqdump.schema.json)
  if(NOT EXISTS "${usr}/${f}")
    message(FATAL_ERROR "the packages hold no ${f}")
  endif()
endforeach()
set(bin "${usr}/bin")
run(0 "ok (560 bytes)" "${bin}/hoister" "${SAMPLE}" sample.ZEQ)
run(1 "usage: hoister in.ZEB out.ZEQ" "${bin}/hoister")
run(0 "" "${bin}/opdemo")
run(0 "" "${bin}/echodemo")
run(0 "opdemo" "${bin}/opdemo" --version)
run(0 "findings: 0 errors" "${bin}/zeqdump" example.ZEQ readtest.ZEQ)
execute_process(COMMAND "${bin}/zeqdump" --asm sample.ZEQ OUTPUT_FILE "${WORK}/run/sample.zs" WORKING_DIRECTORY "${WORK}/run")
run(0 "ok (560 bytes)" "${bin}/zeqasm" sample.zs again.ZEQ)
foreach(f sample.ZEQ example.ZEQ readtest.ZEQ)
  if(NOT EXISTS "${WORK}/run/${f}")
    message(FATAL_ERROR "${f} was not written")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
