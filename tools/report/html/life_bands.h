// Usage over a result's life (working set, slot size) as quantile bands.
// There are far more samples than results, so the database only counts
// them in logarithmic bins (5 % wide) per application and point of life;
// the quantiles are read from those counts here, to within a bin.
#pragma once

#include <string>
#include <vector>

#include "query_runner.h"

namespace report_html {

// Rows: project, app, point of life (0..10: tenths of the samples taken),
// bin, samples. `bytes` is the usage column in bytes (of usage_samples u).
std::string life_histogram_sql(const std::string& bytes);

struct LifeBand {
    std::string project, app;
    double pos = 0;       // 0..1, share of the result's samples
    double samples = 0;
    double q[5] = {};     // 10, 25, 50, 75 and 90 % quantiles, bytes
};

// One band per (project, app, point of life), from the histogram rows in
// their query's order.
std::vector<LifeBand> life_bands(const std::vector<TextRow>& histogram);

}  // namespace report_html
