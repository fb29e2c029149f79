# Installs the build into a scratch prefix, makes 500 object files and two more whose names
# hold two dots, and builds the downstream project against the installed tree with Ninja,
# once for each kind of library the build installs (SHARED: the shared ones too): one
# hoister command per module through yavu_add_images, the example's text and a copy of it
# assembled and translated through yavu_add_texts, and a checker linked with
# yavu::translate, yavu::asm and yavu::inspect that compares every image with its own
# in-process translation and its text form's assembly, and checks each with both verdicts,
# and that prints a file's listing and JSON document through yavu::dump as the installed
# zeqdump prints them.
# A changed text remakes only its own files. A project of no language translates a module
# in the ways the README gives. The checker is then built once more by a plain Makefile
# with what pkg-config says.
# Run with -DBUILD_DIR -DWORK -DSOURCE -DMKCORPUS -DTEXT -DCXX -DBUILD_TYPE -DFLAGS -DLIBDIR
# -DSHARED -DSOVERSION [-DARCH, the multiarch directory's name].
file(REMOVE_RECURSE "${WORK}")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The checker's verdict on OBJECTS and IMAGES (COUNT images match, CLEAN of them without a
# finding), and whether it loads the shared library.
function(check what exe objects images count clean shared)
  step("${what}" "${exe}" "${objects}" "${images}")
  if(NOT out MATCHES "^${count} images match, ${clean} clean,")
    message(FATAL_ERROR "${what}: ${out}")
  endif()
  step("readelf" readelf -d "${exe}")
  string(FIND "${out}" "[libyavu-asm.so.${SOVERSION}]" at)
  if(shared AND at EQUAL -1 OR NOT shared AND NOT at EQUAL -1)
    message(FATAL_ERROR "${what}: the checker should load the shared library: ${shared}\n${out}")
  endif()
endfunction()

# The listing and JSON document the checker prints of FILE through yavu::dump, against the
# installed zeqdump's.
function(show what exe file)
  step("${what}" "${exe}" --show "${file}")
  set(got "${out}")
  step("zeqdump" "${prefix}/bin/zeqdump" "${file}")
  set(listing "${out}")
  step("zeqdump --json" "${prefix}/bin/zeqdump" --json "${file}")
  if(NOT got STREQUAL "${listing}${out}" OR NOT got MATCHES "^== ")
    message(FATAL_ERROR "${what}: the views library differs from zeqdump on ${file}:\n${got}")
  endif()
endfunction()

set(prefix "${WORK}/prefix")
step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
file(MAKE_DIRECTORY "${WORK}/modules" "${WORK}/texts")
step("mkcorpus" "${MKCORPUS}" --modules 500 "${WORK}/modules")
# Names that differ only before their last extension make images of their own.
file(GLOB objects "${WORK}/modules/*.ZEB")
list(GET objects 0 first)
foreach(v v1 v2)
  file(COPY_FILE "${first}" "${WORK}/modules/lib.${v}.ZEB")
endforeach()
set(total 502)
file(COPY_FILE "${TEXT}" "${WORK}/texts/hello.zs")
file(COPY_FILE "${TEXT}" "${WORK}/texts/again.zs")

set(kinds OFF)
if(SHARED)
  list(APPEND kinds ON)
endif()
foreach(shared IN LISTS kinds)
  set(build "${WORK}/build-${shared}")
  step("configure" ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" -G Ninja "-DYAVU_SHARED_LIBS=${shared}"
       "-DCMAKE_PREFIX_PATH=${prefix}" "-DMODULES=${WORK}/modules" "-DTEXTS=${WORK}/texts" "-DCMAKE_CXX_COMPILER=${CXX}"
       "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
  step("build" ${CMAKE_COMMAND} --build "${build}")
  file(GLOB images "${build}/images/*.ZEQ")
  list(LENGTH images n)
  if(NOT n EQUAL total OR NOT EXISTS "${build}/images/lib.v1.ZEQ" OR NOT EXISTS "${build}/images/lib.v2.ZEQ")
    message(FATAL_ERROR "the build made ${n} images, not ${total} with lib.v1.ZEQ and lib.v2.ZEQ")
  endif()
  # The corpus's modules jump to code that is not laid out, which warns; the example does not.
  check("check" "${build}/check" "${WORK}/modules" "${build}/images" ${total} "[0-9]+" ${shared})
  check("check texts" "${build}/check" "${build}/text-objects" "${build}/text-images" 2 2 ${shared})
  show("show" "${build}/check" "${first}")
endforeach()

# Only the changed text is assembled and translated again.
file(TOUCH "${WORK}/texts/again.zs")
step("rebuild" ${CMAKE_COMMAND} --build "${build}")
string(REGEX MATCHALL "Assembling [^\n]*" assembled "${out}")
string(REGEX MATCHALL "Translating [^\n]*" translated "${out}")
if(NOT assembled MATCHES "^[^;]*again\\.zs$" OR NOT translated MATCHES "^[^;]*again\\.ZEB$")
  message(FATAL_ERROR "a changed text should remake its own files only:\n${out}")
endif()

# A project of no language has no multiarch directory of its own: found with it given, or
# with the package's folder, and not without either.
if(ARCH)
  foreach(how "" "-DCMAKE_LIBRARY_ARCHITECTURE=${ARCH}" "-Dyavu_DIR=${prefix}/${LIBDIR}/cmake/yavu")
    set(none "${WORK}/none")
    file(REMOVE_RECURSE "${none}")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}/none" -B "${none}" -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}"
                            "-DMODULE=${first}" ${how}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(how STREQUAL "" AND rc EQUAL 0)
      message(FATAL_ERROR "a project of no language found the package without being told where; README says otherwise")
    elseif(NOT how STREQUAL "")
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "a project of no language, ${how}: ${out}")
      endif()
      step("build ${how}" ${CMAKE_COMMAND} --build "${none}")
      get_filename_component(image "${first}" NAME_WE)
      if(NOT EXISTS "${none}/images/${image}.ZEQ")
        message(FATAL_ERROR "a project of no language, ${how}, made no image:\n${out}")
      endif()
    endif()
  endforeach()
endif()

step("make" make -C "${WORK}" -f "${SOURCE}/Makefile" "SRC=${SOURCE}" "CXX=${CXX}" "EXTRA=${FLAGS}"
     "PKG_CONFIG=env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config")
check("check by make" "${WORK}/check" "${WORK}/modules" "${WORK}/build-OFF/images" ${total} "[0-9]+" ${SHARED})
show("show by make" "${WORK}/check" "${first}")
file(REMOVE_RECURSE "${WORK}")
