/*
 * Paints running totals on standard error and keeps the clock for their rate. update() may be
 * called as often as the caller likes, since it returns early until 200 ms have passed; done()
 * must follow the last update.
 */
#include "ingest/progress.h"

#include <unistd.h>

#include <cstdio>

namespace report {

Progress::Progress() : terminal_(isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()), last_(start_) {}

double Progress::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::update(int64_t files, int64_t records, int64_t bytes) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double s = seconds();
    // The trailing blanks cover what a longer line before it left behind.
    std::fprintf(stderr, "\r%lld files, %lld records, %.1f MB, %.1f MB/s   ", static_cast<long long>(files),
                 static_cast<long long>(records), bytes / 1e6, s > 0 ? bytes / 1e6 / s : 0.0);
    shown_ = true;
}

void Progress::done() {
    if (shown_) std::fprintf(stderr, "\n");
    shown_ = false;
}

}  // namespace report
