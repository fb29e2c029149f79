# Makes the .debs with cpack (with SHARED, the shared libraries' too), checks them with
# lintian when LINTIAN is set (no error and no warning), unpacks them into a scratch root
# and runs each program from there; with PYTHON (an interpreter), python3-yavu's module too,
# imported from there alone, with the environment PYTHON_ENV (a list of NAME=VALUE).
# Run with -DBUILD_DIR=... -DWORK=... -DSAMPLE=... -DLIBDIR=... -DSHARED=ON|OFF -DSOVERSION=... [-DLINTIAN=...]
#   [-DPYTHON=... -DSMOKE=python/tests/smoke.py -DPYTHON_ENV=...]
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/root" "${WORK}/run")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(names yavu-tools libyavu-dev)
set(libs libyavu-translate.a libyavu-asm.a libyavu-inspect.a libyavu-dump.a)
if(SHARED)
  # The runtime package is named after the SONAME of the library the others need.
  list(APPEND names libyavu-translate${SOVERSION})
  list(APPEND libs libyavu-translate.so libyavu-translate.so.${SOVERSION} libyavu-asm.so libyavu-asm.so.${SOVERSION}
       libyavu-inspect.so libyavu-inspect.so.${SOVERSION} libyavu-dump.so libyavu-dump.so.${SOVERSION})
endif()
if(PYTHON)
  list(APPEND names python3-yavu)
endif()
file(GLOB debs "${WORK}/*.deb")
list(LENGTH debs n)
list(LENGTH names want)
if(NOT rc EQUAL 0 OR NOT n EQUAL want)
  message(FATAL_ERROR "cpack made not the ${want} packages ${names}: ${out}")
endif()
# Each of cpack's notes on what is meant is named in the line that says so.
foreach(note "missing file: postinst;missing postinst" "will have no dependencies;no dependencies")
  list(GET note 0 said)
  list(GET note 1 named)
  if(out MATCHES "${said}" AND NOT out MATCHES "yavu: expected below: [^\n]*${named}")
    message(FATAL_ERROR "cpack says '${said}' without the line that says it is expected:\n${out}")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(NOT debs MATCHES "/${name}_[^/]*\\.deb")
    message(FATAL_ERROR "cpack made no ${name} package: ${debs}")
  endif()
endforeach()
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
          share/man/man1/zeqdump.1.gz share/man/man1/zeqasm.1.gz share/man/man5/yavu-zeb.5.gz
          share/man/man5/yavu-zeq.5.gz share/man/man7/yavu-isa.7.gz include/yavu/Translate.hpp
          include/yavu/Text.hpp include/yavu/Inspect.hpp include/yavu/Dump.hpp include/yavu/Version.hpp
          include/yavu/detail/Instr.hpp ${LIBDIR}/cmake/yavu/yavuConfig.cmake
          ${LIBDIR}/pkgconfig/yavu-translate.pc ${LIBDIR}/pkgconfig/yavu-asm.pc
          ${LIBDIR}/pkgconfig/yavu-inspect.pc ${LIBDIR}/pkgconfig/yavu-dump.pc share/yavu/zeqdump.schema.json)
  if(NOT EXISTS "${usr}/${f}")
    message(FATAL_ERROR "the packages hold no ${f}")
  endif()
endforeach()
foreach(f IN LISTS libs)
  if(NOT EXISTS "${usr}/${LIBDIR}/${f}")
    message(FATAL_ERROR "the packages hold no ${LIBDIR}/${f}")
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
if(PYTHON)
  # -S: no site directory, so the module can come from the unpacked root only.
  run(0 "yavu: every call ok" ${CMAKE_COMMAND} -E env ${PYTHON_ENV} PYTHONPATH=${usr}/lib/python3/dist-packages
      ${PYTHON} -S "${SMOKE}" "${usr}/lib/python3/dist-packages" "${SAMPLE}")
endif()
foreach(f sample.ZEQ example.ZEQ readtest.ZEQ)
  if(NOT EXISTS "${WORK}/run/${f}")
    message(FATAL_ERROR "${f} was not written")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
