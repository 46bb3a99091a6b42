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

# version_num: 1.00 -> 100
string(REPLACE "." ";" parts ${APP_VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR VERSION_NUM "${major} * 100 + ${minor}")

set(FILE_INFOS "")
set(FILE_REFS "")
set(VERSION_FILES "")
foreach(lib ${shipped})
  string(APPEND FILE_INFOS "  <file_info>\n    <name>${lib}</name>\n  </file_info>\n")
  string(APPEND FILE_REFS "    <file_ref>\n      <file_name>${lib}</file_name>\n    </file_ref>\n")
  string(APPEND VERSION_FILES "  <file>\n    <physical_name>${lib}</physical_name>\n  </file>\n")
endforeach()
configure_file(${TEMPLATES}/app_info.xml.in ${PACKAGE_DIR}/app_info.xml @ONLY)
configure_file(${TEMPLATES}/version.xml.in ${PACKAGE_DIR}/version.xml @ONLY)
message(STATUS "Release package ${PACKAGE_DIR}: ${PACKAGE_NAME} ${shipped}")
