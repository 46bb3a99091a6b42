// A temporary directory for one test, removed with everything in it, and
// helpers to put files in it and read them back.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes the directory and its parents.
void make_dirs(const std::string& path);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// A file the task writes in text mode, read as such: line ends as "\n"
// on every platform.
std::string read_text_file(const std::string& path);
bool file_exists(const std::string& path);

// Runs the scope in another working directory, restoring the old one.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

private:
    std::string previous_;
};
