# yavu_add_images(TARGET SOURCES a.ZEB b.ZEB ... [OUTPUT_DIRECTORY dir])
#
# Adds one hoister command per object file, so that the build tool runs them in parallel
# (and a build farm can spread them), and the target TARGET, built by default, that
# depends on every image: OUTPUT_DIRECTORY/<name>.ZEQ for each <name>.ZEB (only the last
# extension is replaced: lib.v1.ZEB gives lib.v1.ZEQ), by default in the current binary
# directory.
#
# yavu_add_texts(TARGET SOURCES a.zs b.zs ... [OBJECT_DIRECTORY dir] [OUTPUT_DIRECTORY dir])
#
# The same from texts of object files (zeqasm(1)): one zeqasm command per text makes
# OBJECT_DIRECTORY/<name>.ZEB (by default OUTPUT_DIRECTORY), and one hoister command
# translates it into OUTPUT_DIRECTORY/<name>.ZEQ. A changed text remakes its object file and
# its image only.

# Parses the arguments both functions share into arg_*, with every directory made.
macro(_yavu_arguments fn)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;OBJECT_DIRECTORY" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${fn}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "${fn}: no SOURCES")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_OBJECT_DIRECTORY)
    set(arg_OBJECT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  endif()
  file(MAKE_DIRECTORY "${arg_OUTPUT_DIRECTORY}" "${arg_OBJECT_DIRECTORY}")
endmacro()

# Adds the command that makes dir/<name of src>.<ext> with the program tool; out is the
# file, and one that two sources would both make is refused.
function(_yavu_step fn tool verb src dir ext made out)
  get_filename_component(abs "${src}" ABSOLUTE)
  get_filename_component(name "${src}" NAME_WLE)
  set(file "${dir}/${name}.${ext}")
  if(file IN_LIST ${made})
    message(FATAL_ERROR "${fn}: two sources make ${file}")
  endif()
  add_custom_command(OUTPUT "${file}"
    COMMAND ${tool} "${abs}" "${file}"
    DEPENDS "${abs}" ${tool}
    COMMENT "${verb} ${src}"
    VERBATIM)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

function(yavu_add_images target)
  _yavu_arguments(yavu_add_images)
  set(images "")
  foreach(src IN LISTS arg_SOURCES)
    _yavu_step(yavu_add_images yavu::hoister Translating "${src}" "${arg_OUTPUT_DIRECTORY}" ZEQ images image)
    list(APPEND images "${image}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${images})
endfunction()

function(yavu_add_texts target)
  _yavu_arguments(yavu_add_texts)
  set(objects "")
  set(images "")
  foreach(src IN LISTS arg_SOURCES)
    _yavu_step(yavu_add_texts yavu::zeqasm Assembling "${src}" "${arg_OBJECT_DIRECTORY}" ZEB objects object)
    _yavu_step(yavu_add_texts yavu::hoister Translating "${object}" "${arg_OUTPUT_DIRECTORY}" ZEQ images image)
    list(APPEND objects "${object}")
    list(APPEND images "${image}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${images})
endfunction()
