// A distribution read back from the summaries' log-scale buckets.
// Quantiles are estimates at the buckets' resolution (10 per decade: a
// value is known within about 12 %), and bucket counts add up, so two
// distributions merge by adding them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace report_html {

class BucketCounts {
public:
    void add(long bucket, int64_t n);
    void merge(const BucketCounts& other);
    int64_t total() const { return total_; }
    // Nearest rank: the middle of the bucket that holds the q-th value.
    std::optional<double> quantile(double q) const;
    const std::map<long, int64_t>& buckets() const { return buckets_; }

private:
    std::map<long, int64_t> buckets_;  // in the order of the values
    int64_t total_ = 0;
};

}  // namespace report_html
