// The files named on the command line, directories walked recursively
// (BOINC's upload hierarchy: one level of hashed directories), one at a
// time, so memory does not grow with the number of files. Paths come out
// absolute. Symbolic links to files are followed, to directories not (no
// loops).
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace report {

class FileWalk {
public:
    explicit FileWalk(std::vector<std::string> roots);
    ~FileWalk();
    FileWalk(const FileWalk&) = delete;
    FileWalk& operator=(const FileWalk&) = delete;

    // The next file; false when all are done. Paths that cannot be walked
    // come back in `problem` (with an empty path) and count as failures.
    bool next(std::string& path, std::string& problem);

private:
    struct Open {
        DIR* dir;
        std::string path;
    };
    std::vector<std::string> roots_;
    size_t next_root_ = 0;
    std::vector<Open> stack_;
};

}  // namespace report
