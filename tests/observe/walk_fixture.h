// A task observing a substitute client: a temporary data directory holding
// the client_state.xml the test writes, the substitute GUI RPC server
// answering with the same state, a fake clock, and the output file read
// back one cycle at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_session.h"
#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "observe/walk.h"
#include "observe/walk_step.h"
#include "support/client_xml.h"
#include "support/fake_client.h"
#include "support/fake_clock.h"
#include "support/record_reader.h"
#include "support/temp_dir.h"

// What one cycle of the walk wrote.
struct CycleOutput {
    std::vector<std::string> records;  // output lines, in order
    std::string messages;              // standard error

    // Records whose second field is `kind` ("delai", "resources", ...).
    std::vector<std::string> of_kind(const std::string& kind) const {
        std::vector<std::string> found;
        for (const std::string& line : records) {
            size_t first = line.find(';');
            if (first != std::string::npos && line.compare(first + 1, kind.size() + 1, kind + ";") == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
};

class WalkFixture : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1700000000;
    static constexpr const char* kModel = "Intel(R) Core(TM) i7";

    WalkFixture() : clock(kStart) {
        ctx.settings.data_dir = data.path();
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        ctx.host.hostid = 17;
        ctx.host.p_model = kModel;
        ctx.host.p_ncpus = 4;
        ctx.counters.last_new_wu = static_cast<int32_t>(kStart - 3600);
        ctx.output.open(data / "out", "wb");
    }

    // The client's state, both as client_state.xml and as its get_state reply.
    void set_state(const std::vector<client_xml::ProjectState>& projects) {
        write_file(data / "client_state.xml", client_xml::client_state_file(projects));
        client.set_state(projects);
    }

    // The rpc route only: the state file is gone.
    void remove_state_file() { std::remove((data / "client_state.xml").c_str()); }

    // An input or application file of size `bytes` in a project directory.
    void put_file(const std::string& project_dir_name, const std::string& name, size_t bytes) {
        write_file(data / ("projects/" + project_dir_name + "/" + name), std::string(bytes, 'x'));
    }

    // One cycle, `seconds` after the previous: cycle start, fresh state, the
    // active results from the substitute client, the walk, the flush.
    CycleOutput cycle(const std::vector<client_xml::Result>& active, int64_t seconds = 60) {
        clock.advance(seconds);
        ctx.counters.last_cycle_start = ctx.now();
        ctx.loop_time = ctx.now();
        client.set_active_results(client_xml::results(active));
        reset_client_state(session);
        invalidate_client_state(session);
        EXPECT_EQ(get_active_results(session), 0);
        ::testing::internal::CaptureStderr();
        walk_active_results(ctx, session);
        CycleOutput out;
        out.messages = ::testing::internal::GetCapturedStderr();
        out.records = new_records();
        return out;
    }

    // Output lines written since the last call.
    std::vector<std::string> new_records() {
        ctx.output.flush();
        return output_lines.next();
    }

    TempDir data;
    FakeClient client;
    FakeClock clock;
    TaskContext ctx;
    ClientSession session{ctx};
    RecordReader output_lines{data / "out"};
    ScopedChdir in_slot{slot_zero(data)};  // the task runs in slot 0

private:
    static std::string slot_zero(const TempDir& dir) {
        make_dirs(dir / "slots/0");
        return dir / "slots/0";
    }
};

// Result builders: executing by default, on slot 1.
inline client_xml::Result executing(const std::string& name, const std::string& wu, const std::string& url,
                                    int version = 100) {
    client_xml::Result r;
    r.name = name;
    r.wu_name = wu;
    r.project_url = url;
    r.version_num = version;
    r.received_time = 1699999000;
    r.report_deadline = 1700999000.75;
    r.active_task = true;
    r.active_task_state = 1;
    r.slot = 1;
    return r;
}

inline client_xml::Result waiting(const std::string& name, const std::string& wu, const std::string& url,
                                  int version = 100) {
    client_xml::Result r = executing(name, wu, url, version);
    r.active_task = false;
    return r;
}
