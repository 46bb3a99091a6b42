/*
 * Answers the session's questions about projects, work units and results from the loaded state
 * file. Each answer queries the document again through the state_queries functions and keeps
 * nothing, so it follows whatever the session has loaded. A missing element needs no check for
 * text answers, because pugixml reads a child of an empty node as empty text. Numbers come back
 * absent instead, and the two questions about a result's end test for the element itself.
 */
#include <cstring>

#include "client/client_session.h"
#include "client/state_queries.h"
#include "client/state_sources.h"
#include "state/number_text.h"

using namespace state_queries;

namespace {

// The file names of the <file_ref> children of `element`, in order.
std::vector<std::string> file_names(pugi::xml_node element) {
    // A missing element gives an empty list, and a reference without a file name gives an empty
    // entry.
    std::vector<std::string> names;
    for (pugi::xml_node ref = element.child("file_ref"); ref; ref = ref.next_sibling("file_ref"))
        names.emplace_back(ref.child_value("file_name"));
    return names;
}

// The number the client wrote in a child of `element`; absent when the
// child is missing or holds no number.
std::optional<double> number_in(pugi::xml_node element, const char* child) {
    double value = 0.0;
    if (!read_number(element.child_value(child), value)) return std::nullopt;
    return value;
}

// A state from which a result can still be uploaded, as the file writes
// it: new, downloading, downloaded or uploading, compared as exact text
// like the "5" the figures need.
bool can_still_upload(const char* state_text) {
    // The test for an empty text must stay: strchr also finds the terminating null, so an empty
    // state would otherwise match. The second test rejects longer texts: "4" passes, "12" does
    // not.
    return state_text[0] != '\0' && state_text[1] == '\0' && std::strchr("0124", state_text[0]) != nullptr;
}

class FileSource : public StateSource {
public:
    // Keeps a reference, so the state must outlive this object.
    explicit FileSource(ClientStateDoc& state) : state_(state) {}

    std::string project_name(const std::string& url) override {
        return file_project(state_, url).child_value("project_name");
    }
    bool non_cpu_intensive(const std::string& url) override { return file_non_cpu_intensive(state_, url); }
    std::string hostid_text(const std::string& url) override { return file_project(state_, url).child_value("hostid"); }
    std::string app_name(const std::string& wu_name) override {
        return file_workunit(state_, wu_name).child_value("app_name");
    }
    std::string user_friendly_name(const std::string& app_name) override {
        return file_app(state_, app_name).child_value("user_friendly_name");
    }
    std::string platform(const std::string& app_name, int, const std::string& version_num_text) override {
        return file_app_version(state_, app_name, version_num_text).child_value("platform");
    }
    // Gives a list even when the version is not found: it is then empty, not absent.
    std::optional<std::vector<std::string>> app_version_files(const std::string& app_name,
                                                              const std::string& version_num_text) override {
        return file_names(file_app_version(state_, app_name, version_num_text));
    }
    std::optional<std::vector<std::string>> work_unit_inputs(const std::string& wu_name) override {
        return file_names(file_workunit(state_, wu_name));
    }
    WorkUnitLimits work_unit_limits(const std::string& wu_name) override {
        // One lookup serves the four limits, and each can be absent without affecting the others.
        pugi::xml_node workunit = file_workunit(state_, wu_name);
        return {number_in(workunit, "rsc_fpops_est"), number_in(workunit, "rsc_fpops_bound"),
                number_in(workunit, "rsc_memory_bound"), number_in(workunit, "rsc_disk_bound")};
    }
    std::optional<double> version_flops(const std::string& app_name, int,
                                        const std::string& version_num_text) override {
        return number_in(file_app_version(state_, app_name, version_num_text), "flops");
    }
    std::optional<ResultEnd> result_end(const std::string& name) override {
        pugi::xml_node result = file_result(state_, name);
        if (!result) return std::nullopt;
        ResultEnd end;
        // Shared by both reads, but copied only after a successful one, so a failed read of the
        // exit status cannot pass on the state's number.
        int number = 0;
        if (read_integer(result.child_value("state"), number)) end.state = number;
        if (read_integer(result.child_value("exit_status"), number)) end.exit_status = number;
        end.cpu = number_in(result, "final_cpu_time").value_or(0.0);
        end.elapsed = number_in(result, "final_elapsed_time").value_or(0.0);
        return end;
    }
    // The times as the client wrote them.
    FinalState final_figures(const std::string& name, FinalFigures& figures) override {
        // The figures are written only when the answer is found. State "5" gives them, "4" gives
        // later, and "3" or an empty state gives never.
        pugi::xml_node result = file_result(state_, name);
        if (!result) return FinalState::gone;
        const char* state = result.child_value("state");
        if (std::strcmp(state, "5") != 0) return can_still_upload(state) ? FinalState::later : FinalState::never;
        figures.cpu = result.child_value("final_cpu_time");
        figures.elapsed = result.child_value("final_elapsed_time");
        figures.plan_class = result.child_value("plan_class");
        return FinalState::found;
    }

private:
    ClientStateDoc& state_;
};

}  // namespace

// The session calls this from its constructor. Its state member is declared before the sources, so
// it is built before them and destroyed after them.
std::unique_ptr<StateSource> make_file_source(ClientSession& session) {
    return std::make_unique<FileSource>(session.state);
}
