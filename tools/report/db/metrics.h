// The figures the summaries count per application version (sum_versions'
// `metric`), in one list: the counts, claimed processors, and the
// distributions of what a finished result measured.
#pragma once

#include <string>

namespace report {

enum class Metric {
    followed, finished, late,  // counts (bucket 0)
    claimed_cpus,              // exact, in millionths of a processor
    elapsed, cpu_time, used_cpus, working_set, slot_size, slack, turnaround,
};

enum class MetricKind { count, claimed, distribution };

// In the order of Metric; the charted ones in the page's order.
struct MetricInfo {
    Metric metric;
    const char* name;   // as stored
    MetricKind kind;
    const char* value;  // SQL over a result r: the value (a distribution's), or which results count (a count's)
    bool charted;       // drawn per version on the page
};

constexpr MetricInfo kMetrics[] = {
    {Metric::followed, "followed", MetricKind::count, "true", false},
    {Metric::finished, "finished", MetricKind::count, "finished = 1", false},
    {Metric::late, "late", MetricKind::count, "slack < 0", false},
    {Metric::claimed_cpus, "claimed_cpus", MetricKind::claimed, "r.claimed_cpus", false},
    {Metric::elapsed, "elapsed", MetricKind::distribution, "CASE WHEN r.finished = 1 THEN r.final_elapsed END", true},
    {Metric::cpu_time, "cpu_time", MetricKind::distribution, "CASE WHEN r.finished = 1 THEN r.final_cpu_time END",
     true},
    {Metric::used_cpus, "used_cpus", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.final_elapsed > 0 AND r.final_cpu_time >= 0 "
     "THEN r.final_cpu_time / r.final_elapsed END",
     false},
    // Peaks: of the samples, or as the project's server had them (no samples then).
    {Metric::working_set, "working_set", MetricKind::distribution,
     "CASE WHEN r.finished = 1 THEN r.peak_working_set END", true},
    {Metric::slot_size, "slot_size", MetricKind::distribution,
     "CASE WHEN r.finished = 1 THEN r.peak_slot_kib * 1024 END", true},
    {Metric::slack, "slack", MetricKind::distribution, "CASE WHEN r.finished = 1 THEN r.deadline - r.finished_at END",
     true},
    {Metric::turnaround, "turnaround", MetricKind::distribution,
     "CASE WHEN r.finished = 1 THEN r.finished_at - r.received END", false},
};

constexpr const MetricInfo& info(Metric m) { return kMetrics[static_cast<int>(m)]; }
static_assert(info(Metric::turnaround).metric == Metric::turnaround, "kMetrics in the order of Metric");
constexpr const char* name_of(Metric m) { return info(m).name; }

}  // namespace report
