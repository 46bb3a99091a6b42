// A task with results to finish: a temporary data directory whose
// client_state.xml the test writes (raw, so odd state texts can be used),
// the substitute GUI RPC server for the rpc route, a fake clock, and the
// output file read back record by record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client/client_session.h"
#include "client/client_state.h"
#include "observe/wu_terminee.h"
#include "support/client_xml.h"
#include "support/fake_client.h"
#include "support/fake_clock.h"
#include "support/record_reader.h"
#include "support/temp_dir.h"

class FinishFixture : public ::testing::Test {
protected:
    static constexpr int32_t kCycle = 1700000000;
    static constexpr const char* kRV = "Intel i7;Proj;app|App;x86_64-pc-linux-gnu;mt";

    FinishFixture() : clock(kCycle + 30) {
        ctx.settings.data_dir = data.path();
        ctx.settings.rpc_port = client.port();
        ctx.clock = &clock;
        ctx.counters.last_cycle_start = kCycle;
        ctx.output.open(data / "out", "wb");
    }

    std::string project_dir() const { return data / "projects/proj"; }

    // A result as the walk leaves it at first sight.
    void follow(const std::string& name) {
        ctx.tables.Result[name] = kRV;
        ctx.tables.Dir[name] = project_dir();
        ctx.tables.Nb_file_result[name] = 0;
        ctx.tables.Delai[name] = "1699999000;1700999000";
        ctx.tables.Run[run_key(name)] = 0.0;
    }
    static std::string run_key(const std::string& name) { return name + ";" + kRV; }

    // One <result> of client_state.xml, texts written as given.
    static std::string result_xml(const std::string& name, const std::string& state, const std::string& cpu,
                                  const std::string& elapsed, const std::string& plan_class = "mt") {
        return "<result>\n<name>" + client_xml::escape(name) + "</name>\n<state>" + state +
               "</state>\n<final_cpu_time>" + cpu + "</final_cpu_time>\n<final_elapsed_time>" + elapsed +
               "</final_elapsed_time>\n<plan_class>" + plan_class + "</plan_class>\n</result>\n";
    }
    void write_state(const std::string& results) {
        write_file(data / "client_state.xml", "<?xml version=\"1.0\"?>\n<client_state>\n" + results + "</client_state>\n");
    }
    void remove_state_file() { std::remove((data / "client_state.xml").c_str()); }

    // A result of the client's lists, finished unless said otherwise.
    static client_xml::Result listed(const std::string& name, int state = 5, bool ready = true, double cpu = 12.9,
                                     double elapsed = 20.2) {
        client_xml::Result r;
        r.name = name;
        r.wu_name = name;
        r.project_url = "http://proj.org/";
        r.plan_class = "mt";
        r.state = state;
        r.ready_to_report = ready;
        r.final_cpu_time = cpu;
        r.final_elapsed_time = elapsed;
        return r;
    }

    // wu_terminee as one call of its own: what the client kept is asked afresh.
    int terminee(const std::string& name) {
        KeptFinalTimes kept(session, nullptr);
        return wu_terminee(ctx, session, kept, name);
    }

    // The client's active list of this cycle, by name.
    void set_active(const std::vector<std::string>& names) {
        session.active_results.clear();
        for (const std::string& name : names) {
            ListedResult r;
            r.name = name;
            session.active_results.results.push_back(r);
        }
    }

    // Output lines written since the last call.
    std::vector<std::string> records() {
        ctx.output.flush();
        return output_lines.next();
    }

    // The next case of a table starts with no tables, lists or records.
    void start_case() {
        ctx.tables = Tables();
        ctx.lists = RunLists();
        records();
    }

    TempDir data;
    FakeClient client;
    FakeClock clock;
    TaskContext ctx;
    ClientSession session{ctx};
    RecordReader output_lines{data / "out"};
};
