# Builds the release package directory (see CMakeLists.txt). Script mode:
# cmake -DBINARY=... -DPACKAGE_DIR=... -DPACKAGE_NAME=... -DAPP_NAME=...
#       -DAPP_VERSION=... -DPLATFORM=... [-DSTRIP=...] -DTEMPLATES=... -P make_package.cmake

file(REMOVE_RECURSE ${PACKAGE_DIR})
file(MAKE_DIRECTORY ${PACKAGE_DIR})

# The main program carries the package's name, as BOINC names versions.
set(program ${PACKAGE_DIR}/${PACKAGE_NAME})
file(COPY_FILE ${BINARY} ${program})
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-debug ${program} RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endif()

# Ship the BOINC libraries the program needs (and pugixml's, should it not
# be linked in), named by their sonames so that RUNPATH $ORIGIN finds them.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${BINARY}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_INCLUDE_REGEXES "boinc" "pugixml"
  PRE_EXCLUDE_REGEXES ".*")
if(unresolved)
  message(FATAL_ERROR "unresolved libraries of ${BINARY}: ${unresolved}")
endif()
set(shipped "")
foreach(lib ${resolved})
  get_filename_component(soname ${lib} NAME)
  file(COPY_FILE ${lib} ${PACKAGE_DIR}/${soname})
  list(APPEND shipped ${soname})
endforeach()
list(SORT shipped)
if(NOT shipped MATCHES "libboinc_api")
  message(FATAL_ERROR "${BINARY} does not use libboinc_api: ${resolved}")
endif()

include(${TEMPLATES}/manifests.cmake)
write_manifests(${PACKAGE_DIR} ${PACKAGE_NAME} ${APP_NAME} ${APP_VERSION} ${PLATFORM} ${shipped})
message(STATUS "Release package ${PACKAGE_DIR}: ${PACKAGE_NAME} ${shipped}")
