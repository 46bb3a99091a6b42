// The task's output file (BOINC's MFILE scheme): records are collected in memory and reach the file
// together at the flush points. Records that the disk does not take (full
// disk, short write) are kept and written first at the next flush point, so
// a transient write failure loses nothing.
// Single-threaded: only the sampling thread appends and flushes.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` with "ab" (resume) or "wb" (fresh); 0, or ERR_FOPEN.
    int open(const std::string& path, const char* mode);
    bool is_open() const { return file_ != nullptr; }

    // Appends one record; any length.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // flush_output: writes what was appended since the last flush point.
    void flush();

    // Bytes appended but not yet in the file (kept after a failed write).
    size_t pending_bytes() const { return buffer_.size(); }

private:
    std::FILE* file_ = nullptr;
    std::string buffer_;      // records since the last flush, and any a flush could not write
    bool failing_ = false;    // a write failure was reported and not yet cleared
};

