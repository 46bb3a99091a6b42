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
    // Against the result's limits record: how far off the client's
    // estimate is, how close a result comes to each bound, the figures in
    // force, and the operations a finished result took at the client's flops.
    estimate_error, time_limit, memory_limit, disk_limit,
    fpops_est, fpops_bound, memory_bound, disk_bound, delay_bound, fpops_used,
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
    // Elapsed over the client's estimate, rsc_fpops_est / flops: of the
    // results that ended well, the others stopped early or at a bound.
    {Metric::estimate_error, "estimate_error", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.exit_status IS NULL AND r.fpops_est > 0 AND r.flops > 0 "
     "THEN r.final_elapsed / (r.fpops_est / r.flops) END",
     false},
    // Elapsed over the time limit as the client applies it: a limit under
    // 120 s it raises to 12 hours. A result that failed ran its failure's time.
    {Metric::time_limit, "time_limit", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.fpops_bound > 0 AND r.flops > 0 THEN COALESCE(r.failure_elapsed, "
     "r.final_elapsed) / CASE WHEN r.fpops_bound / r.flops < 120 THEN 43200 ELSE r.fpops_bound / r.flops END END",
     false},
    {Metric::memory_limit, "memory_limit", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.memory_bound > 0 THEN r.peak_working_set / r.memory_bound END", false},
    {Metric::disk_limit, "disk_limit", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.disk_bound > 0 THEN r.peak_slot_kib * 1024 / r.disk_bound END", false},
    // The work units' figures in force, of every result followed.
    {Metric::fpops_est, "fpops_est", MetricKind::distribution, "r.fpops_est", false},
    {Metric::fpops_bound, "fpops_bound", MetricKind::distribution, "r.fpops_bound", false},
    {Metric::memory_bound, "memory_bound", MetricKind::distribution, "r.memory_bound", false},
    {Metric::disk_bound, "disk_bound", MetricKind::distribution, "r.disk_bound", false},
    {Metric::delay_bound, "delay_bound", MetricKind::distribution,
     "CASE WHEN r.deadline > r.received THEN r.deadline - r.received END", false},
    {Metric::fpops_used, "fpops_used", MetricKind::distribution,
     "CASE WHEN r.finished = 1 AND r.exit_status IS NULL AND r.flops > 0 THEN r.final_elapsed * r.flops END",
     false},
};

constexpr const MetricInfo& info(Metric m) { return kMetrics[static_cast<int>(m)]; }
static_assert(info(Metric::fpops_used).metric == Metric::fpops_used, "kMetrics in the order of Metric");
constexpr const char* name_of(Metric m) { return info(m).name; }

}  // namespace report
