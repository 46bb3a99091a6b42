// Turns one file's records, in file order, into batch rows. Two records
// belong together across lines: "delai" names no result and gives its
// times to the "resources" record that follows it; the records of a
// finish group (upload ... run) make one finished result, stored once
// however often the group was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/batch.h"
#include "record_grammar.h"

namespace report {

class RecordSink {
public:
    // `host_id`: the host the file named before this part, if any.
    RecordSink(Batch& batch, size_t file, OptInt host_id);

    // One record of the line at `offset`; the views need not outlive the call.
    void take(const record_grammar::Record& record, int64_t offset);
    // Closes what is open at the end of the part; returns the offset of a
    // "delai" left without its "resources" (to be read again), or -1.
    int64_t finish();
    OptInt host_id() const { return host_id_; }

private:
    struct Delai {
        int64_t offset = -1;
        std::string project, app;
        int64_t received = 0, deadline = 0;
    };
    struct GroupRecord {
        record_grammar::Kind kind;
        std::vector<std::string> values;
    };

    Batch& batch_;
    size_t file_;
    OptInt host_id_;
    Delai delai_;
    std::vector<GroupRecord> group_;
    int group_rank_ = -1;
    std::string group_time_;
    std::string group_workunit_;

    int64_t host_key() const { return host_id_.value_or(-1); }
    ResultRow& result(const std::string& workunit);
    void take_resources(const record_grammar::Record& r, int64_t time);
    void take_group(const record_grammar::Record& r, int rank);
    void close_group();
    LineKey line_key(int64_t offset) const { return {file_, offset, host_id_}; }
};

}  // namespace report
