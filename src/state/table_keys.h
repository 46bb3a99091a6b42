// Keys of the per-task tables that hold what the client says about a
// project's applications (App, Platform, Dl_app). Projects may share an
// application name (a project and its beta project, say), so each key names
// the project by its master URL after the application: two projects never
// meet under one key, and the keys still sort by application name first.
#pragma once

#include <string>

// App and Dl_app: one project's application.
std::string app_key(const std::string& project_url, const std::string& app_name);
// Platform: one version of one project's application.
std::string platform_key(const std::string& project_url, const std::string& app_name,
                         const std::string& version_num_text);

// True for a key that names no project: a cache file from before the keys
// did keys these tables by application name alone.
bool names_no_project(const std::string& key);
