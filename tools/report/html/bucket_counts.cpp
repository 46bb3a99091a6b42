/*
 * Holds one distribution as counts per key, filled from stored pairs, single values or another
 * distribution, and answers percentiles and chart bins from it. Each way of filling passes through
 * add(), which keeps the total in step with the counts. Percentiles come from the kept values as
 * long as there is one for each count; otherwise the ordered keys are walked until the rank is
 * reached.
 */
#include "bucket_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "db/summary_sql.h"

namespace report_html {

BucketCounts BucketCounts::of_millionths() {
    BucketCounts b;
    b.millionths_ = true;
    return b;
}

void BucketCounts::add(long bucket, int64_t n) {
    if (n == 0) return;
    buckets_[bucket] += n;
    total_ += n;
}

void BucketCounts::add_pairs(const std::string& pairs) {
    const char* p = pairs.data();
    const char* end = p + pairs.size();
    while (p < end) {
        long bucket = 0;
        int64_t n = 0;
        auto [colon, e1] = std::from_chars(p, end, bucket);
        if (e1 != std::errc() || colon >= end || *colon != ':') return;
        auto [next, e2] = std::from_chars(colon + 1, end, n);
        if (e2 != std::errc()) return;
        add(bucket, n);
        p = next < end && *next == ',' ? next + 1 : end;
    }
}

void BucketCounts::add_value(double x) {
    add(millionths_ ? std::lround(x * 1e6) : report::bucket_of(x), 1);
    values_.push_back(x);
}

void BucketCounts::merge(const BucketCounts& other) {
    // Settled before the counts are added, since exact() compares the number of values with the
    // total. An empty side counts as exact, so merging into a fresh distribution keeps the values.
    const bool both_exact = (total_ == 0 || exact()) && (other.total_ == 0 || other.exact());
    for (const auto& [bucket, n] : other.buckets_) add(bucket, n);
    if (both_exact) {
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
    } else {
        values_.clear();
    }
}

double BucketCounts::value_of(long key) const {
    return millionths_ ? static_cast<double>(key) / 1e6 : report::bucket_estimate(key);
}

std::optional<double> BucketCounts::quantile(double q) const {
    if (total_ <= 0) return std::nullopt;
    // Ranks start at 1: q 0.25 of 10 values gives ceil(2.5) = 3, the third smallest, and q 0 is
    // raised to the first.
    const int64_t rank = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(q * static_cast<double>(total_))));
    if (exact()) {
        std::vector<double> sorted = values_;
        std::nth_element(sorted.begin(), sorted.begin() + (rank - 1), sorted.end());
        return sorted[rank - 1];
    }
    int64_t seen = 0;
    for (const auto& [bucket, n] : buckets_) {
        seen += n;
        if (seen >= rank) return value_of(bucket);
    }
    return value_of(buckets_.rbegin()->first);
}

std::vector<BucketCounts::Bin> BucketCounts::coarse_bins() const {
    constexpr long kPerBin = report::kBucketsPerDecade / 10;
    std::map<long, int64_t> bins;  // signed decile of a decade, 0 near zero
    for (const auto& [bucket, n] : buckets_) {
        if (n <= 0) continue;
        if (bucket == 0) {
            bins[0] += n;
            continue;
        }
        const long k = std::labs(bucket) - report::kBucketOffset;
        // Rounds down below 1 as well, where plain division would round towards zero: before the
        // offset is added, bucket 9990 has k = -10 and goes to bin -1, from 0.794 to 1, while
        // bucket 10050 goes to bin 2.
        const long bin = (k >= 0 ? k / kPerBin : -((-k + kPerBin - 1) / kPerBin)) + report::kBucketOffset;
        bins[bucket > 0 ? bin : -bin] += n;
    }
    std::vector<Bin> out;
    for (const auto& [bin, n] : bins) {
        if (bin == 0) {
            out.push_back({-0.001, 0.001, n});
            continue;
        }
        const double k = static_cast<double>(std::labs(bin) - report::kBucketOffset);
        const double lo = std::pow(10.0, k / 10), hi = std::pow(10.0, (k + 1) / 10);
        out.push_back(bin > 0 ? Bin{lo, hi, n} : Bin{-hi, -lo, n});
    }
    return out;
}

}  // namespace report_html
