// The rows one ingest step hands to the database: the new part of a few
// files, merged in memory (a result seen in two files of the batch is one
// row), written in one transaction together with the files' new offsets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace report {

using OptInt = std::optional<int64_t>;
using OptReal = std::optional<double>;
using OptText = std::optional<std::string>;

// One file's part of the batch; counts are for the new part only.
struct FileEntry {
    std::string path;
    int64_t start_offset = 0;  // where this ingest began; the stored offset must still be this
    int64_t new_offset = 0;
    std::string head_hash;
    OptInt host_id;
    OptText p_model;  // the last processor model the file stated ("" for none); unset keeps the stored one
    int64_t processes = 0, cycles = 0, lines = 0, records = 0, bad_lines = 0, duplicate_groups = 0;
    int64_t held_bytes = 0;
    OptText first_bad;
    OptText problem;
    int64_t file_id = 0;  // filled by the store
};

struct HostRow {
    std::string p_model;
    int64_t p_ncpus = 0, system_ncpus = 0;
    size_t file = 0;  // index in Batch::files
};

struct GpuRow {
    int64_t chip_family = 0, compute_units = 0, clock_mhz = 0;
};

struct Sample {
    OptInt working_set_bytes, cpu_time, checkpoint_cpu_time;
    OptReal slot_kib;
};

struct ResultRow {
    OptText result_name, project, app_name, app_friendly, platform, plan_class, p_model, resources;
    OptInt received, deadline, first_seen, last_seen, run_cycles, finished_at;
    OptInt version_num;  // from its version record
    OptInt own;          // 1: the task's own result, named by the file's own name
    OptReal claimed_cpus, input_bytes, output_bytes, final_cpu_time, final_elapsed;
    bool finished = false;
    size_t finish_file = 0;  // the file whose finish group this is, for counting a duplicate
    std::vector<Sample> samples;
    OptInt peak_working_set;  // the largest of the samples'
    OptReal peak_slot_kib;
    // Its limits record: its work unit's estimate and bounds, its version's flops.
    OptReal fpops_est, fpops_bound, memory_bound, disk_bound, flops;
    // Its failure record, for a result that ended in error or was aborted.
    OptInt exit_status, failure_state;
    OptReal failure_cpu, failure_elapsed;
};

// Rows that belong to one line of one file.
struct LineKey {
    size_t file = 0;
    int64_t line_offset = 0;
    OptInt host_id;
};

struct ActiveProjectRow {
    LineKey at;
    int64_t seen_at = 0;
    std::string project;
    std::string p_model;
    int64_t p_ncpus = 0, cpu_mhz = 0;
    OptInt project_host_id;
};

struct AppCountRow {  // a New_wu count or a Dl_app size
    LineKey at;
    int64_t time = 0;
    std::string project, app_name, app_friendly;
    double value = 0;
};

using ResultKey = std::pair<int64_t, std::string>;  // host id, work unit
using GpuKey = std::tuple<int64_t, std::string, int64_t, std::string>;  // host, vendor, index, name

struct Batch {
    std::vector<FileEntry> files;
    std::map<int64_t, HostRow> hosts;
    std::set<std::tuple<int64_t, std::string, std::string>> adapters;
    std::map<GpuKey, GpuRow> gpus;
    std::map<std::string, std::string> projects;  // url -> name
    std::vector<ActiveProjectRow> active_projects;
    std::vector<AppCountRow> new_work;
    std::vector<AppCountRow> app_sizes;
    std::map<ResultKey, ResultRow> results;
    size_t approx_bytes = 0;  // memory held, to bound a batch

    bool empty() const { return files.empty(); }
};

// The hosts whose description the batch writes (processors, GPUs, adapters).
inline std::set<int64_t> described_hosts(const Batch& batch) {
    std::set<int64_t> out;
    for (const auto& [id, row] : batch.hosts) out.insert(id);
    for (const auto& a : batch.adapters) out.insert(std::get<0>(a));
    for (const auto& [key, row] : batch.gpus) out.insert(std::get<0>(key));
    return out;
}

using DayAppKey = std::tuple<int64_t, std::string, std::string>;  // UTC day, project, application

// The batch's new work units per day and application, for sum_new_work.
inline std::map<DayAppKey, int64_t> new_work_per_day(const Batch& batch) {
    std::map<DayAppKey, int64_t> out;
    for (const AppCountRow& r : batch.new_work)
        out[{r.time / 86400, r.project, r.app_name}] += static_cast<int64_t>(r.value);
    return out;
}

}  // namespace report
