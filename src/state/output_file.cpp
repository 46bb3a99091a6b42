#include "state/output_file.h"

#include <cerrno>
#include <cstdarg>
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
    // Formatted to any length: MFILE's own printf refuses records longer
    // than 100000 bytes, which long sample records reach.
    // Most records fit the local buffer and are formatted once; a longer
    // one is formatted again straight into the output buffer.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char local[4096];
    int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length > 0 && static_cast<size_t>(length) < sizeof local) {
        buffer_.append(local, static_cast<size_t>(length));
    } else if (length > 0) {
        size_t end = buffer_.size();
        buffer_.resize(end + static_cast<size_t>(length) + 1);
        std::vsnprintf(&buffer_[end], static_cast<size_t>(length) + 1, format, again);
        buffer_.resize(end + static_cast<size_t>(length));
    }
    va_end(again);
}

void OutputFile::flush() {
    if (buffer_.empty() || file_ == nullptr) return;
    size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    if (written == buffer_.size()) {
        buffer_.clear();
        std::fflush(file_);
        failing_ = false;
        return;
    }
    int error = errno;
    buffer_.erase(0, written);
    std::clearerr(file_);
    if (!failing_) {
        std::fprintf(stderr, "%s output write failed (%s), %zu bytes kept for the next flush\n",
                     msg_prefix(), std::strerror(error), buffer_.size());
        failing_ = true;
    }
}
