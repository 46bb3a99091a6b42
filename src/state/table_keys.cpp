/*
 * Builds table keys by joining application name, optional version and project URL around a
 * semicolon, the mark names_no_project searches for.
 */
#include "state/table_keys.h"

namespace {

// Application names are the projects' short names, which hold no ";".
constexpr char kProjectMark = ';';

}  // namespace

std::string app_key(const std::string& project_url, const std::string& app_name) {
    return app_name + kProjectMark + project_url;
}

// Version text 102 of application app gives "app_102;" followed by the URL.
std::string platform_key(const std::string& project_url, const std::string& app_name,
                         const std::string& version_num_text) {
    return app_name + "_" + version_num_text + kProjectMark + project_url;
}

bool names_no_project(const std::string& key) { return key.find(kProjectMark) == std::string::npos; }
