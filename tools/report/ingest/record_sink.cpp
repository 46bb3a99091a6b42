/*
 * Gathers what a file's records say about each result into one row per host and work unit. take()
 * handles most kinds by itself and writes to the batch at once; the kinds of a finish group go to
 * take_group(), which copies them until close_group() turns them into one finished row. Both ways
 * reach a result's row through result(), so later records add to what earlier ones stored. The
 * host id and processor model stated by earlier records decide the keys and where descriptors are
 * cut, so records must come in file order. finish() ends a part and tells what was still open,
 * without storing it.
 */
#include "ingest/record_sink.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "ingest/text_clean.h"

namespace report {
namespace {

using record_grammar::Kind;

// The whole text must be a decimal integer: "12" gives 12, while "", "12x", "+12" and a value
// beyond 64 bits give nullopt. The callers decide whether that means unknown or 0.
OptInt to_int(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// strtod, not from_chars: the server package's compiler (GCC 10) has no
// floating-point from_chars. What strtod takes beyond it (leading blanks,
// a plus sign, hexadecimal) is refused, as out-of-range values are.
OptReal to_real(std::string_view s) {
    if (s.empty() || s.front() == '+' || std::isspace(static_cast<unsigned char>(s.front())) ||
        s.find_first_of("xX") != std::string_view::npos)
        return std::nullopt;
    // strtod needs a terminated string, which a view into a line is not, hence the copy. errno is
    // cleared first because strtod sets it on a range error but does not reset it on success.
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// The work unit of a result: its name up to its last "_".
std::string workunit_of(std::string_view result) {
    // "wu_12_0" gives "wu_12"; a name without "_" is taken whole.
    size_t bar = result.rfind('_');
    return clean_text(bar == std::string_view::npos ? result : result.substr(0, bar));
}

// "conso|W" -> W
std::string key_of(std::string_view word) { return clean_text(word.substr(word.find('|') + 1)); }

// The processors of a resources text: "0.5 CPUs", "1 CPUs + 1 NVIDIA GPU".
OptReal claimed_cpus(std::string_view text) {
    // In "0.5 CPUs" the blank is at 3 and "CPU" follows, so the claim is 0.5. A text that does not
    // begin with such a figure gives nullopt.
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos || text.substr(blank + 1, 3) != "CPU") return std::nullopt;
    return to_real(text.substr(0, blank));
}

// Empty places are kept, so that an index means the same sample in each list: "5;;7" gives "5", ""
// and "7". An empty text gives one empty entry, not none.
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

// Widens the row's time range at either end, so records need not come in order of time. An
// unreadable time changes nothing.
void seen_at(ResultRow& r, OptInt time) {
    if (!time) return;
    if (!r.first_seen || *time < *r.first_seen) r.first_seen = time;
    if (!r.last_seen || *time > *r.last_seen) r.last_seen = time;
}

// The text from value `from` to value `to` of one line, ";" included.
std::string_view span(std::string_view from, std::string_view to) {
    return {from.data(), static_cast<size_t>(to.data() + to.size() - from.data())};
}

// "project;app|friendly name". The grammar lets a ";" in either text fall
// on either side; an application's short name holds neither ";" nor "|",
// so the ";" before the first "|" is the one between project and
// application.
void split_app_key(std::string_view text, OptText& project, OptText& app, OptText& friendly) {
    // In "P;app|Nice" bar is 5 and semi 1, which gives "P", "app" and "Nice". When either mark is
    // lacking, both positions move to the end: the whole text becomes the project and the other
    // two are empty. All three are set in either case, which app_count relies on when it
    // dereferences them.
    size_t bar = text.find('|');
    size_t semi = text.rfind(';', bar);
    if (bar == std::string_view::npos || semi == std::string_view::npos) semi = bar = text.size();
    project = clean_text(text.substr(0, semi));
    app = clean_text(text.substr(semi + 1 < text.size() ? semi + 1 : text.size(), bar - semi - 1));
    friendly = clean_text(bar < text.size() ? text.substr(bar + 1) : std::string_view());
}

// A text that claims no processors keeps the claim known before, as the
// database merges it (results_upsert).
void set_resources(ResultRow& r, std::string_view text) {
    r.resources = clean_text(text);
    set_if(r.claimed_cpus, claimed_cpus(text));
}

constexpr int kGroupEnd = 7;  // the run record that ends a finish group

// Position of a kind in a finish group, -1 for kinds outside groups.
int group_rank(Kind kind) {
    // Only the order of the ranks counts, so a group may leave kinds out. The two download kinds
    // share a rank because a group holds one or the other.
    switch (kind) {
        case Kind::Upload: return 0;
        case Kind::Download:
        case Kind::DownloadIncomplete: return 1;
        case Kind::Conso: return 2;
        case Kind::Check: return 3;
        case Kind::Occupation: return 4;
        case Kind::Duree: return 5;
        case Kind::Failure: return 6;
        case Kind::RunFinish:
        case Kind::RunFinishResources: return kGroupEnd;
        default: return -1;
    }
}

AppCountRow app_count(const LineKey& at, const record_grammar::Record& r, double value) {
    AppCountRow row;
    row.at = at;
    row.time = to_int(r.values[0]).value_or(0);
    OptText project, name, friendly;
    split_app_key(span(r.values[2], r.values[3]), project, name, friendly);
    row.project = *project;
    row.app_name = *name;
    row.app_friendly = *friendly;
    row.value = value;
    return row;
}

}  // namespace

std::string own_result_of(const std::string& path) {
    // For "out/wu_1_0_r123_2", name is "wu_1_0_r123_2", the last "_" stands before "2" and the one
    // before it opens "_r123", which leaves "wu_1_0". Both numbers need at least one digit. The
    // tests for position 0 come before the subtraction and keep index - 1 from wrapping round.
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto digits_after = [&](size_t from, size_t to) {
        return to > from && name.substr(from, to - from).find_first_not_of("0123456789") == std::string_view::npos;
    };
    // "<result>_r<random>_<index>": the two last "_" of the name.
    const size_t index = name.rfind('_');
    if (index == std::string_view::npos || index == 0 || !digits_after(index + 1, name.size())) return "";
    const size_t random = name.rfind('_', index - 1);
    if (random == std::string_view::npos || random == 0 || name.substr(random + 1, 1) != "r" ||
        !digits_after(random + 2, index))
        return "";
    return clean_text(name.substr(0, random));
}

RecordSink::RecordSink(Batch& batch, size_t file, OptInt host_id, std::string p_model, std::string own_result)
    : batch_(batch), file_(file), host_id_(host_id), p_model_(std::move(p_model)), own_result_(std::move(own_result)) {}

void RecordSink::name_result(ResultRow& row, std::string_view name) const {
    row.result_name = clean_text(name);
    if (!own_result_.empty() && *row.result_name == own_result_) row.own = 1;
}

// The five fields of a result descriptor, from value `at` on: processor
// model, project, application pair, platform, plan class. The last two
// hold no ";"; the processor model is the host's own.
template <typename V>
void RecordSink::set_descriptor(ResultRow& r, const V& v, size_t at) const {
    std::string_view text = span(v[at], v[at + 4]);
    // The search goes from the right, as only the last two fields are sure to hold no ";". In
    // "M;P;app|F;plat;plan" plan is 14 and platform 9, which leaves "M;P;app|F" as head.
    size_t plan = text.rfind(';');
    size_t platform = text.rfind(';', plan - 1);
    r.plan_class = clean_text(text.substr(plan + 1));
    r.platform = clean_text(text.substr(platform + 1, plan - platform - 1));
    std::string_view head = text.substr(0, platform);
    // The grammar's own cut is the fallback. If the stated model is "A;B" and head is
    // "A;B;P;app|F", a first value of "A" would make "B;P" the project; matching the stated model
    // moves the cut from 1 to 3, and the project is "P".
    size_t model = v[at].size();
    if (!p_model_.empty() && head.size() > p_model_.size() && head.substr(0, p_model_.size()) == p_model_ &&
        head[p_model_.size()] == ';')
        model = p_model_.size();
    r.p_model = clean_text(head.substr(0, model));
    split_app_key(head.substr(model + 1), r.project, r.app_name, r.app_friendly);
}

// The first use of a key creates the row, later uses find it again. Results seen before a host id
// is known are filed under host -1.
ResultRow& RecordSink::result(const std::string& workunit) { return batch_.results[{host_key(), workunit}]; }

void RecordSink::take(const record_grammar::Record& r, int64_t offset) {
    const auto& v = r.values;
    // Only the record right after a "delai" can take its times; anything else in between drops
    // them, so they cannot reach an unrelated result.
    if (delai_.offset >= 0 && r.kind != Kind::Resources) delai_.offset = -1;  // no result to give its times to
    int rank = group_rank(r.kind);
    if (rank >= 0) return take_group(r, rank, offset);
    // The open group is stored before the switch, since a host id record would otherwise change
    // the key under which the group's row is filed.
    close_group();
    switch (r.kind) {
        case Kind::Hostid: host_id_ = to_int(v[1]); break;
        case Kind::PModel:
            // Kept as the file wrote it, not cleaned, because descriptors are compared with it
            // byte for byte. The host row needs a host id from an earlier record; without one only
            // the model is remembered.
            p_model_ = std::string(v[1]);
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
            // The offset doubles as the mark that a "delai" is open: -1 means none.
            delai_ = {offset, to_int(v[5]).value_or(0), to_int(v[6]).value_or(0)};
            break;
        case Kind::Resources: take_resources(r, to_int(v[0]).value_or(0)); break;
        case Kind::Version: {
            ResultRow& row = result(workunit_of(v[2]));
            name_result(row, v[2]);
            row.version_num = to_int(v[3]);
            seen_at(row, to_int(v[0]));
            break;
        }
        case Kind::Limits: {
            // An empty figure is one the client did not give: unknown.
            ResultRow& row = result(workunit_of(v[2]));
            name_result(row, v[2]);
            set_if(row.fpops_est, to_real(v[3]));
            set_if(row.fpops_bound, to_real(v[4]));
            set_if(row.memory_bound, to_real(v[5]));
            set_if(row.disk_bound, to_real(v[6]));
            set_if(row.flops, to_real(v[7]));
            seen_at(row, to_int(v[0]));
            break;
        }
        case Kind::ActiveProject: {
            // "project;processor model": the model is the host's own
            std::string_view both = span(v[2], v[3]);
            // Here the model comes last, so it is matched at the end. With the model "X;Y" and the
            // text "P;X;Y", cut is 5 - 3 - 1 = 1: project "P", model "X;Y".
            size_t cut = v[2].size();
            if (!p_model_.empty() && both.size() > p_model_.size() + 1 &&
                both.substr(both.size() - p_model_.size()) == p_model_ && both[both.size() - p_model_.size() - 1] == ';')
                cut = both.size() - p_model_.size() - 1;
            ActiveProjectRow row{line_key(offset), to_int(v[0]).value_or(0), clean_text(both.substr(0, cut)),
                                 clean_text(both.substr(cut + 1)), to_int(v[4]).value_or(0), to_int(v[5]).value_or(0),
                                 to_int(v[6])};
            batch_.active_projects.push_back(std::move(row));
            break;
        }
        case Kind::Projet: batch_.projects[clean_text(v[1])] = clean_text(v[2]); break;
        case Kind::RunClosing:
        case Kind::RunClosingResources: {
            ResultRow& row = result(workunit_of(v[2]));
            name_result(row, v[2]);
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

void RecordSink::take_bad() {
    delai_.offset = -1;
    close_group();
}

void RecordSink::take_resources(const record_grammar::Record& r, int64_t time) {
    const auto& v = r.values;
    ResultRow& row = result(workunit_of(v[2]));
    name_result(row, v[2]);
    set_descriptor(row, v, 3);
    set_resources(row, v[8]);
    seen_at(row, time);
    // The times are used once: clearing the offset keeps a second "resources" record from taking
    // them too.
    if (delai_.offset >= 0) {
        row.received = delai_.received;
        row.deadline = delai_.deadline;
        delai_.offset = -1;
    }
}

void RecordSink::take_group(const record_grammar::Record& r, int rank, int64_t offset) {
    const auto& v = r.values;
    std::string workunit;
    // The other kinds leave workunit empty and so cannot start a new group by name; they are
    // judged by rank and time alone.
    if (r.kind == Kind::Conso || r.kind == Kind::Check || r.kind == Kind::Duree) workunit = key_of(v[1]);
    if (rank == kGroupEnd || r.kind == Kind::Failure) workunit = workunit_of(v[2]);
    // A group is in file order and written at once: an earlier kind, another
    // cycle or another work unit starts the next one.
    if (!group_.empty() && (rank <= group_rank_ || v[0] != group_time_ ||
                            (!workunit.empty() && !group_workunit_.empty() && workunit != group_workunit_)))
        close_group();
    // Keep the line: the record's values point into the reader's buffer.
    std::string_view line = span(v.front(), v.back());
    GroupRecord& g = group_.emplace_back();
    g.kind = r.kind;
    g.line = std::string(line);
    for (std::string_view x : v) g.values.push_back(std::string_view(g.line).substr(x.data() - line.data(), x.size()));
    if (group_.size() == 1) group_offset_ = offset;
    // These fields are what the next record is measured against. After an upload (0) and a "duree"
    // (5) of the same time, a failure (6) joins the group, while another upload (0) closes it and
    // opens a new one.
    group_rank_ = rank;
    group_time_ = std::string(v[0]);
    // A record that names no work unit must not wipe the name an earlier one gave.
    if (!workunit.empty()) group_workunit_ = workunit;
    // Closing at once means that finish() never holds back a complete group.
    if (rank == kGroupEnd) close_group();
}

void RecordSink::close_group() {
    if (group_.empty()) return;
    // The group is moved out and the state reset before anything is stored, so the sink is ready
    // for the next group whichever way this method returns.
    std::vector<GroupRecord> group;
    group.swap(group_);
    group_offset_ = -1;
    std::string workunit;
    workunit.swap(group_workunit_);
    group_rank_ = -1;
    if (workunit.empty()) return;  // nothing names its result

    ResultRow& row = result(workunit);
    // A group written again after a kill: its figures stay those first
    // stored, its names and run count are the latest, as the database
    // merges them across ingests (results_upsert).
    const bool again = row.finished;
    if (again) ++batch_.files[file_].duplicate_groups;
    ResultRow dropped;
    // For a repeated group the figures go to a scratch row that is thrown away, so the cases below
    // need not ask which kind of group they serve. What is written to row directly is replaced
    // each time.
    ResultRow& figures = again ? dropped : row;
    std::vector<std::string_view> working_set, check, slot;
    OptReal fallback_cpu;
    for (const GroupRecord& g : group) {
        const auto& v = g.values;
        switch (g.kind) {
            case Kind::Upload:
                set_descriptor(row, v, 2);
                figures.output_bytes = to_real(v[7]);
                // The download record comes later in the group, so its CPU time, if readable,
                // replaces the one from the upload.
                set_if(fallback_cpu, to_real(v[8]));
                break;
            case Kind::Download:
                set_if(fallback_cpu, to_real(v[6]));
                [[fallthrough]];
            case Kind::DownloadIncomplete:
                split_app_key(span(v[2], v[3]), row.project, row.app_name, row.app_friendly);
                figures.input_bytes = to_real(v[4]);
                break;
            case Kind::Conso: set_descriptor(row, v, 2); working_set = split_samples(v[7]); break;
            case Kind::Check: set_descriptor(row, v, 2); check = split_samples(v[7]); break;
            case Kind::Occupation: set_descriptor(row, v, 2); slot = split_samples(v[7]); break;
            case Kind::Duree:
                set_descriptor(row, v, 2);
                figures.final_cpu_time = to_real(v[7]);
                figures.final_elapsed = to_real(v[8]);
                break;
            case Kind::Failure:
                figures.exit_status = to_int(v[3]);
                figures.failure_state = to_int(v[4]);
                figures.failure_cpu = to_real(v[5]);
                figures.failure_elapsed = to_real(v[6]);
                break;
            case Kind::RunFinishResources: set_resources(row, v[9]); [[fallthrough]];
            case Kind::RunFinish:
                name_result(row, v[2]);
                set_descriptor(row, v, 3);
                row.run_cycles = to_int(v[8]);
                break;
            default: break;
        }
    }
    // The first record can speak for the whole group, because take_group() starts a new one when
    // the time field differs.
    const OptInt finished_at = to_int(group.front().values[0]);
    seen_at(row, finished_at);
    // From here on only a first group counts: samples, peaks, finish file and finish time of a
    // stored result stay as they are.
    if (again) return;
    // A "duree" record's CPU time wins; the fallback serves groups that lack a readable one.
    if (!row.final_cpu_time) row.final_cpu_time = fallback_cpu;
    row.finished = true;
    row.finish_file = file_;
    row.finished_at = finished_at;
    // The longest list sets the number of samples. With 3 working sets and 2 checks there are 3
    // samples, the last one without CPU times.
    size_t n = std::max({working_set.size(), check.size(), slot.size()});
    row.samples.assign(n, Sample{});
    for (size_t i = 0; i < n; ++i) {
        Sample& s = row.samples[i];
        if (i < working_set.size()) s.working_set_bytes = to_int(working_set[i]);
        if (i < check.size()) {
            // "120|100" gives a CPU time of 120 and a checkpoint time of 100. Without a "|", bar +
            // 1 wraps to 0 and both take the whole text.
            size_t bar = check[i].find('|');
            s.cpu_time = to_int(check[i].substr(0, bar));
            s.checkpoint_cpu_time = to_int(check[i].substr(bar + 1));
        }
        if (i < slot.size()) s.slot_kib = to_real(slot[i]);
        // Samples without a readable value are passed over, so a peak stays unset when no sample
        // has one, rather than becoming 0.
        if (s.working_set_bytes && (!row.peak_working_set || *s.working_set_bytes > *row.peak_working_set))
            row.peak_working_set = s.working_set_bytes;
        if (s.slot_kib && (!row.peak_slot_kib || *s.slot_kib > *row.peak_slot_kib)) row.peak_slot_kib = s.slot_kib;
    }
}

RecordSink::Held RecordSink::finish() {
    Held held;
    // At most one of the two can be open: a "delai" closes the group before it is kept, and a
    // group record drops the "delai". What is held has not reached the batch, so reading it again
    // from this offset does not count it twice.
    if (delai_.offset >= 0) held = {delai_.offset, 1};
    if (!group_.empty()) held = {group_offset_, static_cast<int64_t>(group_.size())};
    delai_.offset = -1;
    group_.clear();
    group_offset_ = -1;
    return held;
}

}  // namespace report
