// The failure record: in the finish group of a result that ended in error
// or was aborted, right before its run record, with the exit status, the
// state and the final times from the client's state on either route, or
// from its recent results once it reported the result; none for a result
// that ended well.
#include <optional>

#include "observe/finish_fixture.h"
#include "observe/finish_sweep.h"

namespace {

constexpr const char* kName = "job_7_0";

struct Case {
    const char* what;
    bool rpc;
    std::optional<int> state;  // none: the client no longer holds the result
    int exit_status;
    double cpu;
    double elapsed;
    std::optional<client_xml::OldResult> reported;
    const char* failure;  // the record's fields after the name; null for none
};

class FailureRecord : public FinishFixture {
protected:
    // The client's view of the result, through the route the case takes.
    void show(const Case& c) {
        if (c.reported) client.set_reply("get_old_results", client_xml::old_results({*c.reported}));
        if (c.rpc) {
            remove_state_file();
            std::vector<client_xml::Result> all;
            if (c.state) {
                all.push_back(listed(kName, *c.state, true, c.cpu, c.elapsed));
                all.back().exit_status = c.exit_status;
            }
            client.set_all_results(client_xml::results(all));
        } else {
            std::string results = result_xml("other_0", "5", "1", "1");
            if (c.state) {
                client_xml::Result r = listed(kName, *c.state, true, c.cpu, c.elapsed);
                r.exit_status = c.exit_status;
                results += client_xml::result(r);
            }
            write_state(results);
        }
    }
};

TEST_F(FailureRecord, WrittenRightBeforeTheRunRecordOfAResultThatFailed) {
    const client_xml::OldResult timed_out = {kName, "http://proj.org/", 197, 30.5, 40.25};
    const client_xml::OldResult ended_well = {kName, "http://proj.org/", 0, 30.5, 40.25};
    const std::vector<Case> cases = {
        {"time limit exceeded", false, 3, 197, 12.5, 20.25, std::nullopt, "197;3;12.500000;20.250000"},
        {"time limit exceeded (rpc)", true, 3, 197, 12.5, 20.25, std::nullopt, "197;3;12.500000;20.250000"},
        {"aborted before it started", false, 6, 203, 0, 0, std::nullopt, "203;6;0.000000;0.000000"},
        {"aborted before it started (rpc)", true, 6, 203, 0, 0, std::nullopt, "203;6;0.000000;0.000000"},
        {"crashed on Windows", false, 3, -1073741819, 1.5, 2, std::nullopt, "-1073741819;3;1.500000;2.000000"},
        {"error without a compute error state", false, 5, 1, 1, 1, std::nullopt, "1;5;1.000000;1.000000"},
        {"reported already", false, std::nullopt, 0, 0, 0, timed_out, "197;;30.500000;40.250000"},
        {"reported already (rpc)", true, std::nullopt, 0, 0, 0, timed_out, "197;;30.500000;40.250000"},
        {"uploaded", false, 5, 0, 12.5, 20.25, std::nullopt, nullptr},
        {"uploaded (rpc)", true, 5, 0, 12.5, 20.25, std::nullopt, nullptr},
        {"upload failed", false, 7, 0, 12.5, 20.25, std::nullopt, nullptr},
        {"reported after it ended well", false, std::nullopt, 0, 0, 0, ended_well, nullptr},
        {"known to nothing", false, std::nullopt, 0, 0, 0, std::nullopt, nullptr},
    };
    const std::string run = "1700000000;run;" + std::string(kName) + ";" + kRV + ";0;";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_case();
        follow(kName);
        ctx.tables.Conso[kName] = std::string(kRV) + ";1000";
        show(c);
        set_active({});
        finish_sweep(ctx, session);

        std::vector<std::string> group;
        for (const std::string& line : records())
            if (line.find("job_7") != std::string::npos) group.push_back(line);
        ASSERT_GE(group.size(), 2u);
        EXPECT_EQ(group.front(), "1700000000;conso|job_7;" + std::string(kRV) + ";1000");
        EXPECT_EQ(group.back(), run);
        const std::string before_run = group[group.size() - 2];
        if (c.failure) {
            EXPECT_EQ(before_run, "1700000000;failure;" + std::string(kName) + ";" + c.failure);
        } else {
            EXPECT_EQ(before_run.find(";failure;"), std::string::npos) << before_run;
        }
        EXPECT_EQ(ctx.tables.Result.count(kName), 0u);
    }
}

}  // namespace
