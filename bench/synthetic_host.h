// A made-up BOINC host of any size: projects, applications with versions
// and files, work units with input files that exist on disk, results with
// output files, slot directories. It renders what a 7.20 client writes:
// client_state.xml and the <result> elements of a get_results reply.
// Used by the benchmark's parent process only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class ResultPhase {
    queued,     // files downloaded, waiting for a processor (state 2)
    executing,  // state 2 with an active task in state 1
    uploading,  // state 4, final times known, outputs on their way: no longer active
    uploaded,   // state 5, ready to report: no longer active
};

struct SyntheticResult {
    int app = 0;     // index into the host's applications
    int number = 0;  // the work unit's number within its application
    std::string wu;
    std::string name;
    double received_time = 0.0;
    double report_deadline = 0.0;
    ResultPhase phase = ResultPhase::queued;
    int slot = -1;
    double run_seconds = 36000.0;  // elapsed + remaining estimate
    double elapsed = 0.0;          // time executed so far, final once uploaded
    int output_files = 1;
};

class SyntheticHost {
public:
    // `data_dir` is created; `projects` of the four known ones are used.
    SyntheticHost(std::string data_dir, int projects = 4);

    const std::string& data_dir() const { return data_dir_; }
    std::vector<SyntheticResult>& results() { return results_; }

    // New results with their work units and input files on disk.
    void add_results(int count, double received_time, double run_seconds);
    // Slot directory `slot` with a few files of a running task.
    void make_slot(int slot) const;
    // Output files <result>_0.. of a result, present or removed.
    void write_outputs(const SyntheticResult& result, double bytes_each) const;
    void remove_outputs(const SyntheticResult& result) const;
    // Results no longer kept by the client (reported).
    void drop_result(const std::string& name);

    // The whole client_state.xml, with run and network modes "never" so
    // that a real client started on it keeps every result as it is.
    std::string client_state() const;
    // Writes client_state.xml beside a temporary name and renames it over.
    void write_client_state(const std::string& data_dir) const;
    // <result> elements of a get_results reply: every result still queued
    // or executing when `active_only`, all of them otherwise.
    std::string rpc_results(bool active_only) const;
    // account_*.xml files the real client needs to keep the projects.
    void write_accounts(const std::string& data_dir) const;

private:
    std::string data_dir_;
    int projects_;
    std::vector<SyntheticResult> results_;
    std::vector<int> next_wu_;  // per application
};

}  // namespace bench
