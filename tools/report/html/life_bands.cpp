#include "life_bands.h"

#include <cmath>

namespace report_html {

namespace {

constexpr double kBinsPerE = 20;  // bins per factor e: each about 5 % wide
const double kQuantiles[5] = {0.1, 0.25, 0.5, 0.75, 0.9};

// The middle of a bin, in bytes (bins are of ln(bytes + 1)); the first
// bin holds nothing but zeros.
double bin_middle(double bin) { return bin <= 0 ? 0 : std::exp((bin + 0.5) / kBinsPerE) - 1; }

}  // namespace

std::string life_histogram_sql(const std::string& bytes) {
    // A sample's point of life: its number among the result's samples, in
    // tenths of the way from the first to the last.
    return "SELECT COALESCE(r.project, '(unknown)'), COALESCE(r.app_name, '(unknown)'),"
           " CASE WHEN r.samples <= 1 THEN 0 WHEN u.sample_no >= r.samples - 1 THEN 10"
           " ELSE floor(u.sample_no * 10.0 / (r.samples - 1)) END,"
           " floor(ln(" + bytes + " + 1) * " + std::to_string(static_cast<int>(kBinsPerE)) + "), COUNT(*)"
           " FROM usage_samples u JOIN results r ON r.result_id = u.result_id"
           " WHERE " + bytes + " >= 0 GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4";
}

std::vector<LifeBand> life_bands(const std::vector<TextRow>& histogram) {
    std::vector<LifeBand> bands;
    for (size_t begin = 0; begin < histogram.size();) {
        const TextRow& first = histogram[begin];
        size_t end = begin;
        double samples = 0;
        for (; end < histogram.size() && histogram[end][0] == first[0] && histogram[end][1] == first[1] &&
               number_at(histogram[end], 2) == number_at(first, 2);
             ++end) {
            samples += number_at(histogram[end], 4);
        }
        LifeBand band{text_at(first, 0), text_at(first, 1), number_at(first, 2) / 10, samples, {}};
        double seen = 0;
        size_t next = 0;  // the next quantile to place
        for (size_t i = begin; i < end && next < 5; ++i) {
            seen += number_at(histogram[i], 4);
            while (next < 5 && seen >= kQuantiles[next] * samples) band.q[next++] = bin_middle(number_at(histogram[i], 3));
        }
        bands.push_back(band);
        begin = end;
    }
    return bands;
}

}  // namespace report_html
