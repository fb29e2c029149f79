# yavu_library(TARGET NAME name SOURCES ... HEADERS ... [LIBRARIES yavu-target ...] [OPTIONS ...])
#
# One installed library, yavu::<name>: the static archive libyavu-<name>.a (position-
# independent code), which the programs and tests link as TARGET, and with BUILD_SHARED_LIBS also libyavu-<name>.so with
# the SONAME libyavu-<name>.so.<YAVU_SOVERSION> as TARGET-shared, compiled with hidden
# visibility so that it exports only what the public headers declare. HEADERS (relative to
# the calling folder) are installed in include/yavu/; LIBRARIES are other yavu_library
# targets the public headers need; OPTIONS are compile options of its own. Each library
# gets a pkg-config file, yavu-<name>.pc, and joins the export set of its kind
# (yavu-static, yavu-shared) that the CMake package installs; the shared libraries all go
# to the runtime package. A new library needs only this call.
include_guard(GLOBAL)

# The ABI changes with every minor version while the major one is 0, and with every major
# version after it; the CMake package's compatibility says the same.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(YAVU_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(YAVU_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# The generated headers, installed beside the others.
set(YAVU_GENERATED_HEADERS ${PROJECT_BINARY_DIR}/include/yavu)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.hpp.in ${YAVU_GENERATED_HEADERS}/Version.hpp @ONLY)

# The pkg-config files find the prefix from where they lie, so that an install moved
# elsewhere (a package, a --prefix) still finds its headers and libraries.
file(RELATIVE_PATH YAVU_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" YAVU_PC_PREFIX "${YAVU_PC_PREFIX}")

function(yavu_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "SOURCES;HEADERS;LIBRARIES;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_SOURCES)
    message(FATAL_ERROR "yavu_library(${target}): NAME and SOURCES, and nothing else, please")
  endif()
  set(kinds static)
  if(BUILD_SHARED_LIBS)
    list(APPEND kinds shared)
  endif()
  foreach(kind IN LISTS kinds)
    if(kind STREQUAL "static")
      set(t ${target})
      add_library(${t} STATIC ${arg_SOURCES})
      target_link_libraries(${t} PUBLIC ${arg_LIBRARIES})
      # Position-independent, so that a shared object or a Python extension can link the
      # archive; the translator measured no slower for it (bench/ab.py). The browser build
      # links everything into one module, which needs none.
      if(NOT EMSCRIPTEN)
        set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      endif()
    else()
      set(t ${target}-shared)
      add_library(${t} SHARED ${arg_SOURCES})
      set_property(GLOBAL APPEND PROPERTY YAVU_SHARED_TARGETS ${t})
      list(TRANSFORM arg_LIBRARIES APPEND -shared OUTPUT_VARIABLE deps)
      target_link_libraries(${t} PUBLIC ${deps})
      # The libraries find each other beside themselves: a program's run path does not serve
      # the libraries it loads, so one that links yavu::dump alone from an install outside
      # the loader's directories would not find libyavu-asm.
      set_target_properties(${t} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${YAVU_SOVERSION}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON INSTALL_RPATH "$ORIGIN")
      # Only the yavu namespace leaves the library: not the instances of the standard
      # library's templates it made for itself.
      target_link_options(${t} PRIVATE LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/yavu.map)
      set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/yavu.map)
      if(NOT YAVU_SANITIZE)  # the sanitizers' symbols come from the program
        target_link_options(${t} PRIVATE LINKER:--no-undefined)
      endif()
    endif()
    target_sources(${t} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR} ${YAVU_GENERATED_HEADERS}
                   FILES ${arg_HEADERS} ${YAVU_GENERATED_HEADERS}/Version.hpp)
    # The format headers stay inside the build: no installed header includes them.
    target_link_libraries(${t} PUBLIC $<BUILD_INTERFACE:format>)
    target_compile_features(${t} PUBLIC cxx_std_20)
    target_compile_options(${t} PRIVATE ${arg_OPTIONS})
    set_target_properties(${t} PROPERTIES EXPORT_NAME ${arg_NAME} OUTPUT_NAME yavu-${arg_NAME})
    install(TARGETS ${t} EXPORT yavu-${kind}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
            FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/yavu COMPONENT development
            INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endforeach()

  # The build's include/yavu/ mirrors the installed one, for the tests that include the
  # headers as a user does.
  foreach(h IN LISTS arg_HEADERS)
    get_filename_component(n ${h} NAME)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${YAVU_GENERATED_HEADERS}/${n} SYMBOLIC)
  endforeach()

  set(requires "")
  foreach(dep IN LISTS arg_LIBRARIES)
    get_target_property(n ${dep} EXPORT_NAME)
    string(APPEND requires " yavu-${n}")
  endforeach()
  set(name ${arg_NAME})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/yavu.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/yavu-${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/yavu-${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()
