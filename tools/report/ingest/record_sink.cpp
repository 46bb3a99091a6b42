#include "ingest/record_sink.h"

#include <algorithm>
#include <charconv>

#include "ingest/text_clean.h"

namespace report {
namespace {

using record_grammar::Kind;
using Values = std::vector<std::string>;

OptInt to_int(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

OptReal to_real(std::string_view s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The work unit of a result: its name up to its last "_".
std::string workunit_of(std::string_view result) {
    size_t bar = result.rfind('_');
    return clean_text(bar == std::string_view::npos ? result : result.substr(0, bar));
}

// "conso|W" -> W
std::string key_of(std::string_view word) { return clean_text(word.substr(word.find('|') + 1)); }

// The processors of a resources text: "0.5 CPUs", "1 CPUs + 1 NVIDIA GPU".
OptReal claimed_cpus(std::string_view text) {
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos || text.substr(blank + 1, 3) != "CPU") return std::nullopt;
    return to_real(text.substr(0, blank));
}

std::vector<std::string_view> split_samples(std::string_view joined) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t semi = joined.find(';');
        out.push_back(joined.substr(0, semi));
        if (semi == std::string_view::npos) return out;
        joined.remove_prefix(semi + 1);
    }
}

template <typename T>
void set_if(std::optional<T>& to, const std::optional<T>& from) {
    if (from) to = from;
}

void seen_at(ResultRow& r, OptInt time) {
    if (!time) return;
    if (!r.first_seen || *time < *r.first_seen) r.first_seen = time;
    if (!r.last_seen || *time > *r.last_seen) r.last_seen = time;
}

void set_app(OptText& name, OptText& friendly, std::string_view pair) {
    size_t bar = pair.find('|');
    name = clean_text(pair.substr(0, bar));
    friendly = clean_text(pair.substr(bar + 1));
}

// The five fields of a result descriptor, from `at` on.
template <typename V>
void set_descriptor(ResultRow& r, const V& v, size_t at) {
    r.p_model = clean_text(v[at]);
    r.project = clean_text(v[at + 1]);
    set_app(r.app_name, r.app_friendly, v[at + 2]);
    r.platform = clean_text(v[at + 3]);
    r.plan_class = clean_text(v[at + 4]);
}

void set_resources(ResultRow& r, std::string_view text) {
    r.resources = clean_text(text);
    r.claimed_cpus = claimed_cpus(text);
}

// Position of a kind in a finish group, -1 for kinds outside groups.
int group_rank(Kind kind) {
    switch (kind) {
        case Kind::Upload: return 0;
        case Kind::Download:
        case Kind::DownloadIncomplete: return 1;
        case Kind::Conso: return 2;
        case Kind::Check: return 3;
        case Kind::Occupation: return 4;
        case Kind::Duree: return 5;
        case Kind::RunFinish:
        case Kind::RunFinishResources: return 6;
        default: return -1;
    }
}

AppCountRow app_count(const LineKey& at, const record_grammar::Record& r, double value) {
    AppCountRow row;
    row.at = at;
    row.time = to_int(r.values[0]).value_or(0);
    row.project = clean_text(r.values[2]);
    OptText name, friendly;
    set_app(name, friendly, r.values[3]);
    row.app_name = *name;
    row.app_friendly = *friendly;
    row.value = value;
    return row;
}

}  // namespace

RecordSink::RecordSink(Batch& batch, size_t file, OptInt host_id) : batch_(batch), file_(file), host_id_(host_id) {}

ResultRow& RecordSink::result(const std::string& workunit) { return batch_.results[{host_key(), workunit}]; }

void RecordSink::take(const record_grammar::Record& r, int64_t offset) {
    const auto& v = r.values;
    if (delai_.offset >= 0 && r.kind != Kind::Resources) delai_.offset = -1;  // no result to give its times to
    int rank = group_rank(r.kind);
    if (rank >= 0) return take_group(r, rank);
    close_group();
    switch (r.kind) {
        case Kind::Hostid: host_id_ = to_int(v[1]); break;
        case Kind::PModel:
            if (host_id_)
                batch_.hosts[*host_id_] = {clean_text(v[1]), to_int(v[2]).value_or(0), to_int(v[3]).value_or(0), file_};
            break;
        case Kind::Edd:
            if (host_id_) batch_.adapters.emplace(*host_id_, clean_text(v[1]), clean_text(v[2]));
            break;
        case Kind::Gpu:
            if (host_id_)
                batch_.gpus[{*host_id_, clean_text(v[1]), to_int(v[2]).value_or(0), clean_text(v[3])}] = {
                    to_int(v[4]).value_or(0), to_int(v[5]).value_or(0), to_int(v[6]).value_or(0)};
            break;
        case Kind::Delai:
            delai_ = {offset, clean_text(v[2]), clean_text(v[3]), to_int(v[5]).value_or(0), to_int(v[6]).value_or(0)};
            break;
        case Kind::Resources: take_resources(r, to_int(v[0]).value_or(0)); break;
        case Kind::ActiveProject: {
            ActiveProjectRow row{line_key(offset), to_int(v[0]).value_or(0), clean_text(v[2]), clean_text(v[3]),
                                 to_int(v[4]).value_or(0), to_int(v[5]).value_or(0), to_int(v[6])};
            batch_.active_projects.push_back(std::move(row));
            break;
        }
        case Kind::Projet: batch_.projects[clean_text(v[1])] = clean_text(v[2]); break;
        case Kind::RunClosing:
        case Kind::RunClosingResources: {
            ResultRow& row = result(workunit_of(v[2]));
            row.result_name = clean_text(v[2]);
            set_descriptor(row, v, 3);
            row.run_cycles = to_int(v[8]);
            if (r.kind == Kind::RunClosingResources) set_resources(row, v[9]);
            seen_at(row, to_int(v[0]));
            break;
        }
        case Kind::NewWu: batch_.new_work.push_back(app_count(line_key(offset), r, to_int(v[4]).value_or(0))); break;
        case Kind::DlApp: batch_.app_sizes.push_back(app_count(line_key(offset), r, to_real(v[4]).value_or(0))); break;
        default: break;  // header lines, cycles, the last executing tasks
    }
}

void RecordSink::take_resources(const record_grammar::Record& r, int64_t time) {
    const auto& v = r.values;
    ResultRow& row = result(workunit_of(v[2]));
    row.result_name = clean_text(v[2]);
    set_descriptor(row, v, 3);
    set_resources(row, v[8]);
    seen_at(row, time);
    if (delai_.offset >= 0) {
        row.received = delai_.received;
        row.deadline = delai_.deadline;
        delai_.offset = -1;
    }
}

void RecordSink::take_group(const record_grammar::Record& r, int rank) {
    const auto& v = r.values;
    std::string workunit;
    if (r.kind == Kind::Conso || r.kind == Kind::Check || r.kind == Kind::Duree) workunit = key_of(v[1]);
    if (rank == 6) workunit = workunit_of(v[2]);
    // A group is in file order and written at once: an earlier kind, another
    // cycle or another work unit starts the next one.
    if (!group_.empty() && (rank <= group_rank_ || v[0] != group_time_ ||
                            (!workunit.empty() && !group_workunit_.empty() && workunit != group_workunit_)))
        close_group();
    group_.push_back({r.kind, Values(v.begin(), v.end())});
    group_rank_ = rank;
    group_time_ = std::string(v[0]);
    if (!workunit.empty()) group_workunit_ = workunit;
    if (rank == 6) close_group();
}

void RecordSink::close_group() {
    if (group_.empty()) return;
    std::vector<GroupRecord> group;
    group.swap(group_);
    std::string workunit;
    workunit.swap(group_workunit_);
    group_rank_ = -1;
    if (workunit.empty()) return;  // nothing names its result

    ResultRow& row = result(workunit);
    if (row.finished) {  // written again after a kill
        ++batch_.files[file_].duplicate_groups;
        return;
    }
    std::vector<std::string_view> working_set, check, slot;
    OptReal fallback_cpu;
    for (const GroupRecord& g : group) {
        const Values& v = g.values;
        switch (g.kind) {
            case Kind::Upload:
                set_descriptor(row, v, 2);
                row.output_bytes = to_real(v[7]);
                set_if(fallback_cpu, to_real(v[8]));
                break;
            case Kind::Download:
                set_if(fallback_cpu, to_real(v[6]));
                [[fallthrough]];
            case Kind::DownloadIncomplete:
                row.project = clean_text(v[2]);
                set_app(row.app_name, row.app_friendly, v[3]);
                row.input_bytes = to_real(v[4]);
                break;
            case Kind::Conso: set_descriptor(row, v, 2); working_set = split_samples(v[7]); break;
            case Kind::Check: set_descriptor(row, v, 2); check = split_samples(v[7]); break;
            case Kind::Occupation: set_descriptor(row, v, 2); slot = split_samples(v[7]); break;
            case Kind::Duree:
                set_descriptor(row, v, 2);
                row.final_cpu_time = to_real(v[7]);
                row.final_elapsed = to_real(v[8]);
                break;
            case Kind::RunFinishResources: set_resources(row, v[9]); [[fallthrough]];
            case Kind::RunFinish:
                row.result_name = clean_text(v[2]);
                set_descriptor(row, v, 3);
                row.run_cycles = to_int(v[8]);
                break;
            default: break;
        }
    }
    if (!row.final_cpu_time) row.final_cpu_time = fallback_cpu;
    row.finished = true;
    row.finish_file = file_;
    row.finished_at = to_int(group.front().values[0]);
    seen_at(row, row.finished_at);
    size_t n = std::max({working_set.size(), check.size(), slot.size()});
    row.samples.assign(n, Sample{});
    for (size_t i = 0; i < n; ++i) {
        Sample& s = row.samples[i];
        if (i < working_set.size()) s.working_set_bytes = to_int(working_set[i]);
        if (i < check.size()) {
            size_t bar = check[i].find('|');
            s.cpu_time = to_int(check[i].substr(0, bar));
            s.checkpoint_cpu_time = to_int(check[i].substr(bar + 1));
        }
        if (i < slot.size()) s.slot_kib = to_real(slot[i]);
    }
}

int64_t RecordSink::finish() {
    close_group();
    int64_t held = delai_.offset;
    delai_.offset = -1;
    return held;
}

}  // namespace report
