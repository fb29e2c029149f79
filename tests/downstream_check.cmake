# Installs the build into a scratch prefix, makes 500 object files and two more whose names
# hold two dots, and builds the downstream project against the installed tree with Ninja:
# one hoister command per module through yavu_add_images, and a checker linked with
# yavu::translate and yavu::asm that compares every image with its own in-process
# translation and its text form's assembly.
# Run with -DBUILD_DIR -DWORK -DSOURCE -DMKCORPUS -DCXX -DBUILD_TYPE -DFLAGS.
file(REMOVE_RECURSE "${WORK}")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK}/prefix")
file(MAKE_DIRECTORY "${WORK}/modules")
step("mkcorpus" "${MKCORPUS}" --modules 500 "${WORK}/modules")
# Names that differ only before their last extension make images of their own.
file(GLOB objects "${WORK}/modules/*.ZEB")
list(GET objects 0 first)
foreach(v v1 v2)
  file(COPY_FILE "${first}" "${WORK}/modules/lib.${v}.ZEB")
endforeach()
set(total 502)
step("configure" ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" -G Ninja
     "-DCMAKE_PREFIX_PATH=${WORK}/prefix" "-DMODULES=${WORK}/modules" "-DCMAKE_CXX_COMPILER=${CXX}"
     "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build" ${CMAKE_COMMAND} --build "${WORK}/build")
file(GLOB images "${WORK}/build/images/*.ZEQ")
list(LENGTH images n)
if(NOT n EQUAL total OR NOT EXISTS "${WORK}/build/images/lib.v1.ZEQ" OR NOT EXISTS "${WORK}/build/images/lib.v2.ZEQ")
  message(FATAL_ERROR "the build made ${n} images, not ${total} with lib.v1.ZEQ and lib.v2.ZEQ")
endif()
step("check" "${WORK}/build/check" "${WORK}/modules" "${WORK}/build/images")
if(NOT out MATCHES "^${total} images match")
  message(FATAL_ERROR "check: ${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
