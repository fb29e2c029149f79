# yavu_add_images(TARGET SOURCES a.ZEB b.ZEB ... [OUTPUT_DIRECTORY dir])
#
# Adds one hoister command per object file, so that the build tool runs them in parallel
# (and a build farm can spread them), and the target TARGET, built by default, that
# depends on every image: OUTPUT_DIRECTORY/<name>.ZEQ for each <name>.ZEB (only the last
# extension is replaced: lib.v1.ZEB gives lib.v1.ZEQ), by default in the current binary
# directory.
function(yavu_add_images target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "yavu_add_images: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "yavu_add_images: no SOURCES")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  set(images "")
  foreach(src IN LISTS arg_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(name "${src}" NAME_WLE)
    set(out "${arg_OUTPUT_DIRECTORY}/${name}.ZEQ")
    if(out IN_LIST images)
      message(FATAL_ERROR "yavu_add_images: two sources make ${out}")
    endif()
    add_custom_command(OUTPUT "${out}"
      COMMAND yavu::hoister "${abs}" "${out}"
      DEPENDS "${abs}" yavu::hoister
      COMMENT "Translating ${src}"
      VERBATIM)
    list(APPEND images "${out}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${images})
endfunction()
