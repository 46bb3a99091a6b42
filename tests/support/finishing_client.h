// A client whose results finish while the task is running or stopped, for
// the tests that stop the real task at random points: results executing
// from the start, each finishing at its own time: it leaves the active list,
// uploads for a while when the schedule says so (state 4, its final times
// already known), then its output file is removed and it is listed in
// state 5. Even-numbered results
// finish only while the task runs, odd-numbered ones only while it is
// stopped. The state is published as the client does it: a new
// client_state.xml renamed over the old one, and the same lists over RPC.
#pragma once

#include <string>
#include <vector>

#include "support/client_xml.h"
#include "support/fake_client.h"
#include "support/temp_dir.h"

class FinishingClient {
public:
    static constexpr const char* kUrl = "http://proj.example/";

    // Result i finishes `first` + `spacing` * i seconds into the scenario.
    struct Schedule {
        int results = 8;
        double first = 0.7;
        double spacing = 1.3;
        double uploading = 0.0;  // seconds between leaving the active list and state 5
    };

    // `project_dir` is where the client keeps kUrl's files in `data`.
    FinishingClient(const TempDir& data, FakeClient& rpc, const std::string& project_dir, Schedule schedule);

    static std::string name(int i) { return "job_" + std::to_string(i) + "_0"; }
    static std::string wu(int i) { return "job_" + std::to_string(i); }
    static std::string cpu_text(int i);      // final CPU time as client_state.xml has it
    static std::string elapsed_text(int i);  // final elapsed time, the same way

    int results() const { return static_cast<int>(results_.size()); }
    int finished() const;
    bool all_finished() const { return finished() == results(); }

    // Finishes the results whose time has come (`elapsed` seconds into the
    // scenario) and whose kind matches the task being up or down.
    void advance(double elapsed, bool task_running);

private:
    std::string output_file(int i) const { return project_dir_ + "/" + name(i) + "_0"; }
    void publish();

    const TempDir& data_;
    FakeClient& rpc_;
    std::string project_dir_;
    Schedule schedule_;
    std::vector<client_xml::Result> results_;
    std::vector<double> uploading_since_;  // per result, once in state 4
};
