// Reads a file's complete lines from an offset on, in bounded memory: a
// line longer than the limit is reported as such and skipped, a last line
// without its line feed is left for a later ingest (the task may still be
// writing it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace report {

class LineReader {
public:
    // `expected`: the bytes after `offset` the file held when last looked
    // at; a small file then gets a small buffer (one that grew since is
    // read in more turns).
    LineReader(std::FILE* file, int64_t offset, size_t max_line, int64_t expected = kBufferBytes);

    // The next complete line, without its line feed; false at the end.
    // `overlong` lines come back cut to the limit.
    bool next(std::string_view& line, int64_t& offset, bool& overlong);
    // The offset after the last complete line returned.
    int64_t position() const { return offset_ + static_cast<int64_t>(at_) - tail_bytes(); }
    // Bytes after the last complete line: a line still being written.
    int64_t tail_bytes() const { return static_cast<int64_t>(carry_.size()) + skipped_; }
    bool read_error() const { return error_; }

private:
    static constexpr int64_t kBufferBytes = 256 * 1024;
    bool fill();

    std::FILE* file_;
    int64_t offset_;  // of buffer_[0]
    size_t max_line_;
    size_t capacity_;
    std::unique_ptr<char[]> buffer_;  // not zeroed: only what fread filled is read
    size_t at_ = 0, end_ = 0;
    std::string carry_;    // the start of a line that crosses the buffer's end
    std::string line_;     // a line put together from two reads
    int64_t skipped_ = 0;  // bytes of an overlong line dropped so far
    bool error_ = false;
};

}  // namespace report
