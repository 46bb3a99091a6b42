// How exact the report's percentiles are: every percentile of the
// versions table (`taskscope-report csv versions`) against the exact
// nearest-rank percentile of the same figures, computed here from the raw
// rows (results, usage_samples) with queries of its own.
#pragma once

#include <map>
#include <string>

namespace bench {

struct Accuracy {
    double largest = 0;    // the largest relative error of a shown percentile
    std::string where;     // which cell, shown and exact
    long compared = 0;     // cells compared
    long exact_rows = 0;   // versions whose row says "exact"
    std::string problem;   // why nothing was compared, if so
    std::map<std::string, double> largest_by_column;  // the largest error of each column shown
};

// The peaks come from the usage samples themselves, or, where the run
// deleted them (`samples_kept` false), from each result's stored peaks.
Accuracy percentile_accuracy(const std::string& report_tool, const std::string& db_url, bool samples_kept = true);

}  // namespace bench
