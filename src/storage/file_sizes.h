// The sizes of the files the task measures: the files the client names in
// a project directory (an application version's, a work unit's inputs) and
// the results' output files. Sizes are 64-bit on every platform.
#pragma once

#include <optional>
#include <string>

// The path of the file `name` names in `dir`; empty when `name` is not a
// plain file name, which would lead out of the directory.
std::string file_path_in(const std::string& dir, const std::string& name);

// The size of the file at `path`, in bytes; none when it cannot be
// measured (absent, unreadable, an empty path).
std::optional<double> measured_size(const std::string& path);
