#include "client/client_session.h"
#include "client/rpc_requests.h"
#include "client/state_queries.h"
#include "client/state_sources.h"
#include "state/number_text.h"

using namespace state_queries;

namespace {

// The client's state number for a result whose outputs are uploaded.
constexpr int kStateFilesUploaded = 5;

// States from which a result can still reach kStateFilesUploaded: new,
// downloading, downloaded (its computation may not be over), uploading.
// Compute error (3), aborted (6) and upload failed (7) are final.
bool can_still_upload(int state) { return (state >= 0 && state <= 2) || state == 4; }

class RpcSource : public StateSource {
public:
    explicit RpcSource(ClientSession& session) : session_(session), state_(session.state.rpc_state) {}

    std::string project_name(const std::string& url) override {
        const PROJECT* project = rpc_project(state_, url);
        return project ? project->project_name : std::string();
    }
    bool non_cpu_intensive(const std::string& url) override {
        const PROJECT* project = rpc_project(state_, url);
        return project && project->non_cpu_intensive;
    }
    std::string hostid_text(const std::string& url) override {
        const PROJECT* project = rpc_project(state_, url);
        return project ? number_text(static_cast<int32_t>(project->hostid)) : std::string();
    }
    std::string app_name(const std::string& wu_name) override {
        const WORKUNIT* workunit = rpc_workunit(session_.state, wu_name);
        return workunit ? workunit->app_name : "";
    }
    std::string user_friendly_name(const std::string& app_name) override {
        const APP* app = rpc_app(state_, app_name);
        return app ? app->user_friendly_name : "";
    }
    std::string platform(const std::string& app_name, int version_num, const std::string&) override {
        const APP_VERSION* version = rpc_app_version(state_, app_name, version_num);
        return version ? version->platform : "";
    }
    WorkUnitLimits work_unit_limits(const std::string& wu_name) override {
        const WORKUNIT* w = rpc_workunit(session_.state, wu_name);
        if (w == nullptr) return {};
        return {w->rsc_fpops_est, w->rsc_fpops_bound, w->rsc_memory_bound, w->rsc_disk_bound};
    }
    std::optional<double> version_flops(const std::string& app_name, int version_num, const std::string&) override {
        const APP_VERSION* version = rpc_app_version(state_, app_name, version_num);
        if (version == nullptr) return std::nullopt;
        return version->flops;
    }
    // From the list of all results, as the final figures.
    std::optional<ResultEnd> result_end(const std::string& name) override {
        const ListedResult* r = find_listed_result(session_, name);
        if (r == nullptr) return std::nullopt;
        return ResultEnd{r->state, r->exit_status, r->final_cpu_time, r->final_elapsed_time};
    }
    // get_state names no files that the task could measure.
    std::optional<std::vector<std::string>> app_version_files(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> work_unit_inputs(const std::string&) override { return std::nullopt; }
    // From the list of all results: the times in whole seconds, once the
    // client has them ready to report.
    FinalState final_figures(const std::string& name, FinalFigures& figures) override {
        const ListedResult* result = find_listed_result(session_, name);
        if (result == nullptr) return FinalState::gone;
        if (can_still_upload(result->state)) return FinalState::later;
        if (!result->ready_to_report || result->state != kStateFilesUploaded) return FinalState::never;
        figures.cpu = number_text(truncate_to_int32(result->final_cpu_time));
        figures.elapsed = number_text(truncate_to_int32(result->final_elapsed_time));
        figures.plan_class = result->plan_class;
        return FinalState::found;
    }

private:
    ClientSession& session_;
    CC_STATE& state_;
};

}  // namespace

std::unique_ptr<StateSource> make_rpc_source(ClientSession& session) { return std::make_unique<RpcSource>(session); }
