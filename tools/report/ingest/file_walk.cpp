/*
 * Yields one file per call from a depth-first walk. The stack holds the directories left open
 * between calls, the top one being read; when it is empty the next root is taken. A call that
 * returns true gives either a path or a problem, not both, and the walk can go on after a problem.
 */
#include "ingest/file_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace report {
namespace {

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    std::string text = (ec ? std::filesystem::path(path) : p).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // "dir/." gives "dir/"
    return text;
}

}  // namespace

FileWalk::FileWalk(std::vector<std::string> roots) : roots_(std::move(roots)) {}

// Closes what an abandoned walk still has open.
FileWalk::~FileWalk() {
    for (Open& o : stack_) closedir(o.dir);
}

bool FileWalk::next(std::string& path, std::string& problem) {
    path.clear();
    problem.clear();
    while (!stack_.empty()) {
        Open& top = stack_.back();
        errno = 0;
        dirent* entry = readdir(top.dir);
        if (!entry) {
            closedir(top.dir);
            stack_.pop_back();
            continue;
        }
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        std::string child = top.path + "/" + entry->d_name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            // The push may move the stack's entries, so `top` must not be used after it; the loop
            // fetches it afresh.
            if (DIR* d = opendir(child.c_str())) stack_.push_back({d, child});
            else problem = child + ": cannot read directory: " + std::strerror(errno);
            if (!problem.empty()) return true;
            continue;
        }
        // stat() refills `st` from the link's target, so links that dangle or lead to directories
        // are skipped.
        if (S_ISLNK(st.st_mode) && (stat(child.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
        if (!S_ISREG(st.st_mode)) continue;
        path = child;
        return true;
    }
    if (next_root_ == roots_.size()) return false;
    if (roots_[next_root_].empty()) {
        ++next_root_;
        problem = "empty path";
        return true;
    }
    std::string root = absolute(roots_[next_root_++]);
    struct stat st;
    if (stat(root.c_str(), &st) != 0) {
        problem = root + ": " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        // The root "/" is kept as "" because a slash is added before each name: "/etc", not
        // "//etc".
        if (DIR* d = opendir(root.c_str())) stack_.push_back({d, root == "/" ? "" : root});
        else problem = root + ": cannot read directory: " + std::strerror(errno);
        if (problem.empty()) return next(path, problem);
    } else {
        path = root;  // a file, or anything else open() may still read
    }
    return true;
}

}  // namespace report
