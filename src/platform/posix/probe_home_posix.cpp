#include "platform/probe_home.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/working_directory.h"

namespace platform {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;  // on with the rest whatever one entry does
}

// Depth first, without following links: a link the probe made to a folder
// elsewhere goes, never what it points at.
void remove_tree(const std::string& path) { ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

ProbeHome::ProbeHome(const std::string& name) {
    const std::string slot = working_directory();
    if (slot.empty()) return;
    const std::string path = slot + "/" + name;
    remove_tree(path);
    if (::mkdir(path.c_str(), 0700) != 0) return;
    ::mkdir((path + "/tmp").c_str(), 0700);  // TMPDIR must exist to be used
    path_ = path;
}

ProbeHome::~ProbeHome() {
    if (!path_.empty()) remove_tree(path_);
}

ProbeEnvironment ProbeHome::variables() const {
    if (path_.empty()) return {};
    return {
        {"HOME", path_},
        {"XDG_CACHE_HOME", path_ + "/.cache"},
        {"XDG_CONFIG_HOME", path_ + "/.config"},
        {"XDG_DATA_HOME", path_ + "/.local/share"},
        {"TMPDIR", path_ + "/tmp"},
    };
}

}  // namespace platform
