#include "state/output_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "error_numbers.h"
#include "filesys.h"
#include "state/diagnostics.h"

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

int OutputFile::open(const std::string& path, const char* mode) {
    std::FILE* file = boinc_fopen(path.c_str(), mode);
    if (file == nullptr) return ERR_FOPEN;
    // Unbuffered, so a short write is seen at once and its rest kept.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
    return 0;
}

void OutputFile::printf(const char* format, ...) {
    // Formatted here rather than by MFILE::printf, whose fixed buffer
    // refuses records longer than 100000 bytes (long sample records).
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::string record(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&record[0], record.size(), format, again);
        buffer_.write(record.data(), 1, static_cast<size_t>(length));
        pending_in_buffer_ += static_cast<size_t>(length);
    }
    va_end(again);
}

void OutputFile::flush() {
    char* data = nullptr;
    int length = 0;
    buffer_.get_buf(data, length);
    pending_in_buffer_ = 0;
    if (data != nullptr) {
        unwritten_.append(data, static_cast<size_t>(length));
        std::free(data);
    }
    if (unwritten_.empty() || file_ == nullptr) return;

    size_t written = std::fwrite(unwritten_.data(), 1, unwritten_.size(), file_);
    if (written == unwritten_.size()) {
        unwritten_.clear();
        std::fflush(file_);
        failing_ = false;
        return;
    }
    int error = errno;
    unwritten_.erase(0, written);
    std::clearerr(file_);
    if (!failing_) {
        std::fprintf(stderr, "%s output write failed (%s), %zu bytes kept for the next flush\n",
                     msg_prefix(), std::strerror(error), unwritten_.size());
        failing_ = true;
    }
}
