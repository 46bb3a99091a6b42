// Reads an output file a piece at a time: each call returns the lines
// written since the previous call.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class RecordReader {
public:
    explicit RecordReader(std::string path) : path_(std::move(path)) {}

    std::vector<std::string> next() {
        std::string text = read_file(path_);
        std::istringstream lines(text.substr(read_so_far_ < text.size() ? read_so_far_ : text.size()));
        read_so_far_ = text.size();
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);) found.push_back(line);
        return found;
    }

private:
    std::string path_;
    size_t read_so_far_ = 0;
};
