// XML a BOINC client writes about its projects, applications, work units
// and results, built from plain structs for tests. The same elements serve
// the GUI RPC replies of the substitute client and a client_state.xml file.
// Texts are XML-escaped; fields left at their defaults are still written,
// optional ones only when set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace client_xml {

struct Project {
    std::string master_url;
    std::string project_name;
    int hostid = 0;
    bool non_cpu_intensive = false;
};

struct App {
    std::string name;
    std::string user_friendly_name;
};

struct AppVersion {
    std::string app_name;
    int version_num = 0;
    std::string platform;
    std::string plan_class;
    std::vector<std::string> file_names = {};  // one <file_ref> each
    std::optional<double> flops = std::nullopt;
};

struct Workunit {
    std::string name;
    std::string app_name;
    int version_num = 0;
    std::vector<std::string> file_names = {};  // one <file_ref> each
    std::optional<double> rsc_fpops_est = std::nullopt;
    std::optional<double> rsc_fpops_bound = std::nullopt;
    std::optional<double> rsc_memory_bound = std::nullopt;
    std::optional<double> rsc_disk_bound = std::nullopt;
};

struct Result {
    std::string name;
    std::string wu_name;
    std::string project_url;
    int version_num = 0;
    std::string platform;
    std::string plan_class;
    double report_deadline = 0.0;
    double received_time = 0.0;
    // 2 input files downloaded, 3 compute error, 5 output files uploaded, 6 aborted
    int state = 2;
    int exit_status = 0;
    bool ready_to_report = false;
    double final_cpu_time = 0.0;
    double final_elapsed_time = 0.0;
    bool suspended_via_gui = false;
    bool project_suspended_via_gui = false;
    // <active_task> is written only when active_task is true.
    bool active_task = false;
    int active_task_state = 1;  // 1 executing
    int slot = 0;
    double checkpoint_cpu_time = 0.0;
    double current_cpu_time = 0.0;
    double elapsed_time = 0.0;
    double working_set_size_smoothed = 0.0;
    double estimated_cpu_time_remaining = 0.0;
    std::string resources;  // written when not empty
};

// One of the results the client reported in the last hour (get_old_results).
struct OldResult {
    std::string name;
    std::string project_url = "http://proj.org/";
    int exit_status = 0;
    double cpu_time = 0.0;
    double elapsed_time = 0.0;
};

// A project with everything that belongs to it.
struct ProjectState {
    Project project;
    std::vector<App> apps = {};
    std::vector<AppVersion> app_versions = {};
    std::vector<Workunit> workunits = {};
    std::vector<Result> results = {};
};

std::string escape(const std::string& text);

std::string project(const Project& p);
std::string app(const App& a);
std::string app_version(const AppVersion& v);
std::string workunit(const Workunit& w);
std::string result(const Result& r);
std::string results(const std::vector<Result>& list);  // the <result> elements, in order
// The body of a get_old_results reply, one tag a line as the client writes it.
std::string old_results(const std::vector<OldResult>& list);

// The children of <client_state>, grouped by project the way get_state
// answers (a project, then its apps, versions, work units and results).
std::string state_body(const std::vector<ProjectState>& projects);
// A whole client_state.xml with the same content, without a declaration as
// the client writes it (so the task reads it element by element).
std::string client_state_file(const std::vector<ProjectState>& projects);

}  // namespace client_xml
