/*
 * Plays a timetable of finishing results against a substitute client and a data directory. The
 * constructor lists all results as executing and creates their files; the test then calls advance
 * with the scenario's time, which moves results from state 2 through 4 to 5. Each change is
 * published to client_state.xml and to the RPC replies from the same results_ list. Nothing moves
 * between calls.
 */
#include "support/finishing_client.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

// Six decimals, so 100.5 becomes "100.500000".
std::string fixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The times differ from one result to the next, so a mix-up shows: result 3 has 103.5 and 203.25.
double final_cpu(int i) { return 100.5 + i; }
double final_elapsed(int i) { return 200.25 + i; }

}  // namespace

FinishingClient::FinishingClient(const TempDir& data, FakeClient& rpc, const std::string& project_dir,
                                 Schedule schedule)
    : data_(data), rpc_(rpc), project_dir_(project_dir), schedule_(schedule), uploading_since_(schedule.results) {
    write_file(project_dir_ + "/app_exe", std::string(4096, 'x'));
    const double now = static_cast<double>(std::time(nullptr));
    for (int i = 0; i < schedule_.results; ++i) {
        client_xml::Result r;
        r.name = name(i);
        r.wu_name = wu(i);
        r.project_url = kUrl;
        r.version_num = 100;
        r.platform = "x86_64-pc-linux-gnu";
        r.received_time = now - 100;
        r.report_deadline = now + 86400;
        r.state = 2;
        r.active_task = true;
        r.active_task_state = 1;
        r.slot = i;
        r.elapsed_time = 10;
        r.estimated_cpu_time_remaining = 100;
        r.working_set_size_smoothed = 1e6 + i;
        r.current_cpu_time = 9;
        r.resources = "1 CPUs";
        results_.push_back(r);
        write_file(project_dir_ + "/in_" + std::to_string(i), std::string(100 + i, 'i'));
        write_file(output_file(i), std::string(10 + i, 'o'));
    }
    publish();
}

std::string FinishingClient::cpu_text(int i) { return fixed(final_cpu(i)); }
std::string FinishingClient::elapsed_text(int i) { return fixed(final_elapsed(i)); }

int FinishingClient::finished() const {
    int count = 0;
    for (const client_xml::Result& r : results_) count += r.state == 5;
    return count;
}

void FinishingClient::advance(double elapsed, bool task_running) {
    bool changed = false;
    for (int i = 0; i < results(); ++i) {
        client_xml::Result& r = results_[i];
        // Being due is not enough. With the default schedule result 2 is due at 3.3 seconds, but
        // if the task is stopped then, it waits for a later call with the task running.
        if (r.state == 2 && elapsed >= schedule_.first + schedule_.spacing * i && task_running == (i % 2 == 0)) {
            r.state = 4;
            r.active_task = false;
            r.final_cpu_time = final_cpu(i);
            r.final_elapsed_time = final_elapsed(i);
            uploading_since_[i] = elapsed;
            changed = true;
        }
        // Tested after the step above and not as its alternative, so with no uploading time a
        // result goes from 2 to 5 in one call and state 4 is never published.
        if (r.state == 4 && elapsed >= uploading_since_[i] + schedule_.uploading) {
            r.state = 5;
            r.ready_to_report = true;
            std::remove(output_file(i).c_str());  // uploaded: the watch may hand it over
            changed = true;
        }
    }
    if (changed) publish();
}

void FinishingClient::publish() {
    client_xml::ProjectState project;
    project.project = {kUrl, "Proj", 1, false};
    project.apps = {{"app", "App"}};
    project.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "", {"app_exe"}}};
    std::vector<client_xml::Result> active;
    for (int i = 0; i < results(); ++i) {
        project.workunits.push_back({wu(i), "app", 100, {"in_" + std::to_string(i)}});
        if (results_[i].active_task) active.push_back(results_[i]);
    }
    project.results = results_;
    // Written under another name and then renamed, so a reader does not meet a half-written state
    // file.
    write_file(data_ / "client_state.xml.new", client_xml::client_state_file({project}));
    // Replaces the old file on Windows too, where rename() would not.
    std::error_code ignored;
    std::filesystem::rename(data_ / "client_state.xml.new", data_ / "client_state.xml", ignored);
    // The RPC replies follow the file one by one, so a request in between can still get the
    // previous lists.
    rpc_.set_state({project});
    rpc_.set_active_results(client_xml::results(active));
    rpc_.set_all_results(client_xml::results(results_));
}
