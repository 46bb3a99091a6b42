// What the client state answers, behind one face whichever source holds it:
// client_state.xml ("file") or the client's answers over GUI RPC ("rpc").
// The source is chosen when the state is loaded (ClientSession::answers());
// callers never ask which. A question the source finds no answer to gets
// the empty answer (the empty text, false, no list).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The final figures of a result as the client's state holds them.
struct FinalFigures {
    std::string cpu;
    std::string elapsed;
    std::string plan_class;
};

// A work unit's limits as the client holds them: <rsc_fpops_est>,
// <rsc_fpops_bound>, <rsc_memory_bound> and <rsc_disk_bound>; absent where
// the source gives none.
struct WorkUnitLimits {
    std::optional<double> fpops_est;
    std::optional<double> fpops_bound;
    std::optional<double> memory_bound;
    std::optional<double> disk_bound;
};

// Where a result the client holds stands: its state (absent when the
// source gives none), its exit status and its final times in seconds.
struct ResultEnd {
    std::optional<int> state;
    int exit_status = 0;
    double cpu = 0.0;
    double elapsed = 0.0;
};

enum class FinalState {
    found,  // outputs uploaded: the figures are filled in
    later,  // in a state that can still reach "uploaded": ask again
    never,  // ended in a state from which it cannot get there
    gone,   // the client no longer holds the result
};

class StateSource {
public:
    virtual ~StateSource() = default;

    virtual std::string project_name(const std::string& master_url) = 0;
    // Some project with this URL runs only non-CPU-intensive work.
    virtual bool non_cpu_intensive(const std::string& master_url) = 0;
    virtual std::string hostid_text(const std::string& master_url) = 0;
    virtual std::string app_name(const std::string& wu_name) = 0;
    virtual std::string user_friendly_name(const std::string& app_name) = 0;
    // `version_num_text` is the number as the result names it, compared
    // as text where the source holds texts.
    virtual std::string platform(const std::string& app_name, int version_num,
                                 const std::string& version_num_text) = 0;
    // The names of the files of an application version, or of a work
    // unit's input files, as the client wrote them (any name, even one
    // leading out of the project directory); no list from a source that
    // does not say.
    virtual std::optional<std::vector<std::string>> app_version_files(const std::string& app_name,
                                                                      const std::string& version_num_text) = 0;
    virtual std::optional<std::vector<std::string>> work_unit_inputs(const std::string& wu_name) = 0;
    // A work unit's limits (all absent for one the source does not hold),
    // and the speed in flops the client assumes for an application version.
    virtual WorkUnitLimits work_unit_limits(const std::string& wu_name) = 0;
    virtual std::optional<double> version_flops(const std::string& app_name, int version_num,
                                                const std::string& version_num_text) = 0;
    // Absent for a result the source does not hold.
    virtual std::optional<ResultEnd> result_end(const std::string& result_name) = 0;
    // A finished result's final times and plan class.
    virtual FinalState final_figures(const std::string& result_name, FinalFigures& figures) = 0;
};
