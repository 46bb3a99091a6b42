// Where the BOINC data directory and the project directories are.
#pragma once

#include <string>

// The data directory two levels above a slot directory: "\" become "/",
// then the last two path components are cut. C:\BOINC\slots\3 -> C:/BOINC.
std::string data_dir_from_slot(const std::string& working_directory);

// locate_data_dir: sets `data_dir` from the process's working directory.
void locate_data_dir(std::string& data_dir);

// A project's master URL named the client's way (scheme dropped,
// characters other than letters, digits, ".", "-" and "_" turned into "_",
// a trailing "_" dropped): the name of its directory and of its job log.
// A name that would be "." or ".." has its dots turned into "_", so a
// path made with it stays below projects/.
std::string project_file_name(const std::string& master_url);

// The directory the client keeps a project's files in: data_dir +
// "/projects/" + project_file_name(master_url).
std::string project_dir_of(const std::string& data_dir, const std::string& master_url);

// The job log the client keeps beside a project directory made by
// project_dir_of: DATA/projects/NAME -> DATA/job_log_NAME.txt. Empty for a
// path that does not end in projects/ and a plain name.
std::string job_log_path_of(const std::string& project_dir);

// True for a name that stays inside the directory it is joined to: not
// empty, not "." or "..", no "/" and no "\".
bool is_plain_file_name(const std::string& name);
