#include "storage/data_dir.h"

#include <algorithm>

#include "platform/working_directory.h"

std::string data_dir_from_slot(const std::string& working_directory) {
    std::string dir = working_directory;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    for (int level = 0; level < 2; ++level) {
        size_t slash = dir.rfind('/');
        if (slash != std::string::npos) dir.erase(slash);
    }
    return dir;
}

void locate_data_dir(std::string& data_dir) {
    data_dir = data_dir_from_slot(platform::working_directory());
}

std::string project_file_name(const std::string& master_url) {
    // The client's own rule (libboinc's escape_project_url), written out here
    // because the library's version reads before its buffer for an empty name
    // and classifies bytes above 127 through the locale.
    std::string url(master_url.c_str());
    size_t scheme = url.find("://");
    if (scheme != std::string::npos) url.erase(0, scheme + 3);
    std::string name;
    name.reserve(url.size());
    for (unsigned char c : url) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name.push_back(kept ? static_cast<char>(c) : '_');
    }
    if (!name.empty() && name.back() == '_') name.pop_back();
    // "." and ".." would name the projects directory or the data directory
    // itself: a client's URL must not lead the task out of projects/.
    if (name == "." || name == "..") name.assign(name.size(), '_');
    return name;
}

std::string project_dir_of(const std::string& data_dir, const std::string& master_url) {
    return data_dir + "/projects/" + project_file_name(master_url);
}

std::string job_log_path_of(const std::string& project_dir) {
    static const std::string kProjects = "/projects/";
    const size_t at = project_dir.rfind(kProjects);
    if (at == std::string::npos) return std::string();
    const std::string name = project_dir.substr(at + kProjects.size());
    if (!is_plain_file_name(name)) return std::string();
    return project_dir.substr(0, at) + "/job_log_" + name + ".txt";
}

bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}
