// Turns one file's records, in file order, into batch rows. Two records
// belong together across lines: "delai" names no result and gives its
// times to the "resources" record that follows it; the records of a
// finish group (upload ... run) make one finished result, stored once
// however often the group was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/batch.h"
#include "record_grammar.h"

namespace report {

// The task's own result, as the file's name tells it: BOINC names a
// result's output files after the result, "<result name>_r<random>_<index>"
// (create_work's base name and the template's <OUTFILE_n/>), and the
// task's output file is the task's own. "" for other names ("out").
std::string own_result_of(const std::string& path);

class RecordSink {
public:
    // `host_id`, `p_model`: the host and processor model the file named
    // before this part, if any. `own_result`: the task's own result, which
    // the file's name gives (own_result_of), or "".
    RecordSink(Batch& batch, size_t file, OptInt host_id, std::string p_model, std::string own_result = "");

    // One record of the line at `offset`; the views need not outlive the call.
    void take(const record_grammar::Record& record, int64_t offset);
    // A line that fits no kind: what was open is closed as it stands, so
    // that no line held for later lies before a bad one.
    void take_bad();
    // Lines at the end of the part that are left to be read again: a
    // "delai" without its "resources", a finish group without its "run"
    // (the task may be writing the rest right now).
    struct Held {
        int64_t offset = -1;
        int64_t lines = 0;
    };
    Held finish();
    OptInt host_id() const { return host_id_; }
    const std::string& p_model() const { return p_model_; }

private:
    struct Delai {
        int64_t offset = -1;
        int64_t received = 0, deadline = 0;
    };
    struct GroupRecord {
        record_grammar::Kind kind;
        std::string line;
        std::vector<std::string_view> values;  // into `line`
    };

    Batch& batch_;
    size_t file_;
    OptInt host_id_;
    std::string p_model_;  // the processor model the file stated: where a descriptor's first text ends
    std::string own_result_;
    Delai delai_;
    std::vector<GroupRecord> group_;
    int64_t group_offset_ = -1;
    int group_rank_ = -1;
    std::string group_time_;
    std::string group_workunit_;

    int64_t host_key() const { return host_id_.value_or(-1); }
    ResultRow& result(const std::string& workunit);
    void name_result(ResultRow& row, std::string_view name) const;
    void take_resources(const record_grammar::Record& r, int64_t time);
    template <typename V>
    void set_descriptor(ResultRow& r, const V& v, size_t at) const;
    void take_group(const record_grammar::Record& r, int rank, int64_t offset);
    void close_group();
    LineKey line_key(int64_t offset) const { return {file_, offset, host_id_}; }
};

}  // namespace report
