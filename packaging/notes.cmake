# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE): one line that says
# which of cpack's notes below are expected, so that a reader of its output does not take
# them for faults.
cmake_policy(VERSION 3.25)
set(expected "")
if(NOT CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS)
  list(APPEND expected "no dependencies for yavu-tools, whose programs are linked statically")
endif()
if("runtime" IN_LIST CPACK_COMPONENTS_ALL)
  list(APPEND expected "missing postinst and postrm, which ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} leaves out as ldconfig runs through its trigger")
endif()
if(expected)
  list(JOIN expected "; " expected)
  message(STATUS "yavu: expected below: ${expected}")
endif()
