# Writes a package's app_info.xml and version.xml from the templates beside
# this file. The main program is PACKAGE_NAME; FILES are the other files of
# the application version, listed in both manifests in the order given.
function(write_manifests package_dir package_name app_name app_version platform)
  set(PACKAGE_NAME ${package_name})
  set(APP_NAME ${app_name})
  set(PLATFORM ${platform})
  # version_num: 1.00 -> 100
  string(REPLACE "." ";" parts ${app_version})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  math(EXPR VERSION_NUM "${major} * 100 + ${minor}")

  set(FILE_INFOS "")
  set(FILE_REFS "")
  set(VERSION_FILES "")
  foreach(file ${ARGN})
    string(APPEND FILE_INFOS "  <file_info>\n    <name>${file}</name>\n  </file_info>\n")
    string(APPEND FILE_REFS "    <file_ref>\n      <file_name>${file}</file_name>\n    </file_ref>\n")
    string(APPEND VERSION_FILES "  <file>\n    <physical_name>${file}</physical_name>\n  </file>\n")
  endforeach()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/app_info.xml.in ${package_dir}/app_info.xml @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.xml.in ${package_dir}/version.xml @ONLY)
endfunction()
