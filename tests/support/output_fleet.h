// Output files shaped like the task's: a header block, a cycle line per
// cycle, the host records, results first seen, sampled and finished in
// finish groups, the closing records; some from a task killed and started
// again, which wrote a finish group twice. Deterministic for a seed; for
// the report's tests and benchmark.
#pragma once

#include <string>

struct OutputFileShape {
    int host_id = 1;
    unsigned seed = 1;
    int cycles = 180;
    int results = 8;
    bool restarted = false;  // a second process appends, repeating the last finish group
    // A fleet's spread: a long tail of processor models, GPU versions with
    // their own plan class, run times that differ by application and host,
    // and some results that finish after a short deadline.
    bool varied = false;
    // The task's own result, when the file is named after it:
    // first seen at cycle 1 and still running at the end, beside the
    // previous task's own result finishing at cycle 1.
    std::string own_result;
    bool version_records = true;  // false: a file from before the task wrote them
};

std::string make_output_file(const OutputFileShape& shape);
