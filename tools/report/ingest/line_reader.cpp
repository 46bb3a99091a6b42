/*
 * Cuts a file into lines inside one buffer of fixed size. next() looks for a line feed in the
 * unread part and calls fill() only when that part is used up. A line that lies whole in the
 * buffer comes back as a view into it, one that crosses reads is joined in carry_ first, so a
 * returned view holds only until the next call.
 */
#include "ingest/line_reader.h"

#include <algorithm>
#include <cstring>

namespace report {

LineReader::LineReader(std::FILE* file, int64_t offset, size_t max_line, int64_t expected)
    : file_(file),
      offset_(offset),
      max_line_(max_line),
      // one byte more, so that a file read whole is seen to end in one turn
      capacity_(static_cast<size_t>(std::clamp<int64_t>(expected + 1, 4096, kBufferBytes))),
      buffer_(new char[capacity_]) {}

bool LineReader::fill() {
    offset_ += static_cast<int64_t>(end_);
    at_ = 0;
    end_ = std::fread(buffer_.get(), 1, capacity_, file_);
    if (end_ == 0 && std::ferror(file_)) error_ = true;
    return end_ > 0;
}

bool LineReader::next(std::string_view& line, int64_t& offset, bool& overlong) {
    for (;;) {
        if (at_ == end_ && !fill()) return false;
        const char* start = buffer_.get() + at_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
        size_t n = lf ? static_cast<size_t>(lf - start) : end_ - at_;
        int64_t here = offset_ + static_cast<int64_t>(at_);
        at_ += n + (lf ? 1 : 0);
        if (!lf) {  // the line goes on in the next read
            // carry_ stops at the limit and the excess is only counted: with a limit of 10, a
            // first part of 15 bytes stores 10 and skips 5.
            size_t room = max_line_ > carry_.size() ? max_line_ - carry_.size() : 0;
            carry_.append(start, n < room ? n : room);
            if (n > room) skipped_ += static_cast<int64_t>(n - room);
            continue;
        }
        // For a line begun at offset 4090 whose first 6 bytes ended the previous read, here is
        // 4096 and the start 4096 - 6 = 4090.
        int64_t line_start = here - static_cast<int64_t>(carry_.size()) - skipped_;
        overlong = skipped_ > 0 || carry_.size() + n > max_line_;
        if (carry_.empty() && !overlong) {
            line = std::string_view(start, n);
        } else {
            size_t room = max_line_ > carry_.size() ? max_line_ - carry_.size() : 0;
            carry_.append(start, n < room ? n : room);
            line_ = std::move(carry_);
            carry_.clear();
            line = line_;
        }
        skipped_ = 0;
        offset = line_start;
        return true;
    }
}

}  // namespace report
