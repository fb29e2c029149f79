# Installs the build into a scratch prefix, makes 500 object files, and builds the
# downstream project against the installed tree with Ninja: one hoister command per module
# through yavu_add_images, and a checker linked with yavu::translate that compares every
# image with its own in-process translation.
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
step("configure" ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" -G Ninja
     "-DCMAKE_PREFIX_PATH=${WORK}/prefix" "-DMODULES=${WORK}/modules" "-DCMAKE_CXX_COMPILER=${CXX}"
     "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build" ${CMAKE_COMMAND} --build "${WORK}/build")
file(GLOB images "${WORK}/build/images/*.ZEQ")
list(LENGTH images n)
if(NOT n EQUAL 500)
  message(FATAL_ERROR "the build made ${n} images, not 500")
endif()
step("check" "${WORK}/build/check" "${WORK}/modules" "${WORK}/build/images")
if(NOT out MATCHES "^500 images match")
  message(FATAL_ERROR "check: ${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
