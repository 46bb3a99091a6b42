// A distribution read back from the summaries: log-scale bucket counts
// (a percentile within report::bucket_error() of the exact one), or, for
// a version with few results, the values themselves (exact percentiles).
// Claimed processors are counted by exact value (millionths), not in
// buckets. Counts add up, so two distributions merge by adding them; the
// values stay only while both sides have them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace report_html {

// A group's buckets and counts as one text: a summary has many fine
// buckets, and one row per group is far quicker to read than a row each.
constexpr const char* kBucketPairs = "string_agg(bucket || ':' || n, ',')";

class BucketCounts {
public:
    // Keys are millionths of the value (claimed processors), not buckets.
    static BucketCounts of_millionths();

    void add(long bucket, int64_t n);
    // "bucket:n,bucket:n...", as kBucketPairs gives them.
    void add_pairs(const std::string& pairs);
    // One value itself: counted in its bucket and kept.
    void add_value(double x);
    void merge(const BucketCounts& other);
    int64_t total() const { return total_; }
    // Nearest rank: the q-th value itself when the values are kept, else
    // the estimate of the bucket that holds it.
    std::optional<double> quantile(double q) const;
    bool exact() const { return total_ > 0 && values_.size() == static_cast<size_t>(total_); }
    // For charts: [low, high) of the 10-per-decade bins the buckets fall
    // in, and their counts; bin 0 holds the values near zero.
    struct Bin {
        double low, high;
        int64_t n;
    };
    std::vector<Bin> coarse_bins() const;

private:
    std::map<long, int64_t> buckets_;  // in the order of the values
    std::vector<double> values_;       // every value, while all are known
    int64_t total_ = 0;
    bool millionths_ = false;
    double value_of(long key) const;
};

}  // namespace report_html
