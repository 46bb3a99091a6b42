// The progress line of a long ingest: files, records, rate, rewritten in
// place a few times a second, and only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace report {

class Progress {
public:
    Progress();
    void update(int64_t files, int64_t records, int64_t bytes);
    void done();  // ends the line, if one was shown
    double seconds() const;

private:
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace report
