/*
 * Builds client XML as strings from plain structs, for tests that need such input. The small
 * helpers in the unnamed namespace each return complete lines, or an empty string for something
 * absent, so the builders simply join them with +. state_body strings the records of all projects
 * together, and client_state_file wraps that in the root element. Nothing is shared between calls.
 */
#include "support/client_xml.h"

#include <cstdio>

namespace client_xml {

namespace {

// Text is escaped here, so callers pass raw values; escaping beforehand would turn & into
// &amp;amp;.
std::string element(const char* tag, const std::string& text) {
    return std::string("    <") + tag + ">" + escape(text) + "</" + tag + ">\n";
}

// Keeps integers free of decimals: without this overload an int would convert to double and 12
// would come out as 12.000000.
std::string element(const char* tag, int value) { return element(tag, std::to_string(value)); }

// Six decimals, never an exponent. The buffer has room for 56 digits before the point; anything
// longer is cut.
std::string element(const char* tag, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return element(tag, std::string(text));
}

// An empty optional leaves the element out, while a stored 0 is written as 0.000000. Dereferencing
// selects the double overload, so this does not call itself.
std::string element(const char* tag, const std::optional<double>& value) {
    return value ? element(tag, *value) : std::string();
}

// A flag is true by being present: on gives an empty element, off gives no text at all.
std::string flag(const char* tag, bool on) { return on ? std::string("    <") + tag + "/>\n" : std::string(); }

std::string file_refs(const std::vector<std::string>& names) {
    std::string xml;
    for (const std::string& name : names) {
        xml += "    <file_ref>\n    " + element("file_name", name) + "    </file_ref>\n";
    }
    return xml;
}

}  // namespace

// Goes through the input once and never looks at its own output, so the & of an added entity is
// not escaped again: a<b&c becomes a&lt;b&amp;c.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string project(const Project& p) {
    return "<project>\n" + element("master_url", p.master_url) + element("project_name", p.project_name) +
           element("hostid", p.hostid) + flag("non_cpu_intensive", p.non_cpu_intensive) + "</project>\n";
}

std::string app(const App& a) {
    return "<app>\n" + element("name", a.name) + element("user_friendly_name", a.user_friendly_name) + "</app>\n";
}

std::string app_version(const AppVersion& v) {
    return "<app_version>\n" + element("app_name", v.app_name) + element("version_num", v.version_num) +
           element("platform", v.platform) + element("plan_class", v.plan_class) + element("flops", v.flops) +
           file_refs(v.file_names) + "</app_version>\n";
}

std::string workunit(const Workunit& w) {
    return "<workunit>\n" + element("name", w.name) + element("app_name", w.app_name) +
           element("version_num", w.version_num) + element("rsc_fpops_est", w.rsc_fpops_est) +
           element("rsc_fpops_bound", w.rsc_fpops_bound) + element("rsc_memory_bound", w.rsc_memory_bound) +
           element("rsc_disk_bound", w.rsc_disk_bound) + file_refs(w.file_names) + "</workunit>\n";
}

std::string result(const Result& r) {
    std::string xml = "<result>\n" + element("name", r.name) + element("wu_name", r.wu_name) +
                      element("platform", r.platform) + element("version_num", r.version_num) +
                      element("plan_class", r.plan_class) + element("project_url", r.project_url) +
                      element("final_cpu_time", r.final_cpu_time) +
                      element("final_elapsed_time", r.final_elapsed_time) + element("exit_status", r.exit_status) +
                      element("state", r.state) + element("report_deadline", r.report_deadline) +
                      element("received_time", r.received_time) +
                      element("estimated_cpu_time_remaining", r.estimated_cpu_time_remaining) +
                      flag("ready_to_report", r.ready_to_report) + flag("suspended_via_gui", r.suspended_via_gui) +
                      flag("project_suspended_via_gui", r.project_suspended_via_gui);
    // The whole block depends on active_task; without it the slot and the current times are not
    // written, even if they are set.
    if (r.active_task) {
        xml += "    <active_task>\n" + element("active_task_state", r.active_task_state) +
               element("app_version_num", r.version_num) + element("slot", r.slot) +
               element("checkpoint_cpu_time", r.checkpoint_cpu_time) +
               element("current_cpu_time", r.current_cpu_time) + element("elapsed_time", r.elapsed_time) +
               element("working_set_size_smoothed", r.working_set_size_smoothed) + "    </active_task>\n";
    }
    if (!r.resources.empty()) xml += element("resources", r.resources);
    return xml + "</result>\n";
}

// Adds no enclosing element, so an empty list gives an empty string; old_results writes its outer
// tags even then.
std::string results(const std::vector<Result>& list) {
    std::string xml;
    for (const Result& r : list) xml += result(r);
    return xml;
}

std::string old_results(const std::vector<OldResult>& list) {
    std::string xml = "<old_results>\n";
    char numbers[256];
    for (const OldResult& r : list) {
        // Only numbers go through the fixed buffer; the markup takes 176 of its 255 usable
        // characters, which leaves 79 for the three values together. The URL and name are joined
        // as strings below, so their length is not limited.
        std::snprintf(numbers, sizeof numbers,
                      "<exit_status>%d</exit_status>\n<elapsed_time>%f</elapsed_time>\n<cpu_time>%f</cpu_time>\n"
                      "<completed_time>1700000000.000000</completed_time>\n<create_time>1700000000.000000</create_time>\n",
                      r.exit_status, r.elapsed_time, r.cpu_time);
        xml += "<old_result>\n<project_url>" + escape(r.project_url) + "</project_url>\n<result_name>" +
               escape(r.name) + "</result_name>\n<app_name>app</app_name>\n" + numbers + "</old_result>\n";
    }
    return xml + "</old_results>\n";
}

// Records are written flat, not nested in their project. Apps, versions and workunits carry no
// project URL, so their place after a project element is all that ties them to it, and each
// project must come before its own records.
std::string state_body(const std::vector<ProjectState>& projects) {
    std::string xml;
    for (const ProjectState& p : projects) {
        xml += project(p.project);
        for (const App& a : p.apps) xml += app(a);
        for (const AppVersion& v : p.app_versions) xml += app_version(v);
        for (const Workunit& w : p.workunits) xml += workunit(w);
        xml += results(p.results);
    }
    return xml;
}

std::string client_state_file(const std::vector<ProjectState>& projects) {
    return "<client_state>\n" + state_body(projects) + "</client_state>\n";
}

}  // namespace client_xml
