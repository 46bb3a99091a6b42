#include "bucket_counts.h"

#include <algorithm>
#include <cmath>

#include "db/summary_sql.h"

namespace report_html {

void BucketCounts::add(long bucket, int64_t n) {
    if (n == 0) return;
    buckets_[bucket] += n;
    total_ += n;
}

void BucketCounts::merge(const BucketCounts& other) {
    for (const auto& [bucket, n] : other.buckets_) add(bucket, n);
}

std::optional<double> BucketCounts::quantile(double q) const {
    if (total_ <= 0) return std::nullopt;
    const int64_t rank = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(q * static_cast<double>(total_))));
    int64_t seen = 0;
    for (const auto& [bucket, n] : buckets_) {
        seen += n;
        if (seen >= rank) return report::bucket_middle(bucket);
    }
    return report::bucket_middle(buckets_.rbegin()->first);
}

}  // namespace report_html
