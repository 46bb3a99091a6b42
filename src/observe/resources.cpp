/*
 * Settles the processor text of a result, preferring the client's own and otherwise choosing
 * between two fixed texts, and prints the record that carries it.
 */
#include "observe/resources.h"

#include "client/client_state.h"

std::string resources_text(ClientSession& session, const ListedResult& result) {
    if (!result.resources.empty()) return result.resources;
    // Must run before the flag is read from session.current, which may still describe another
    // project.
    lookup_non_cpu_intensive(session, result.project_url);
    const bool light = result.plan_class == "nci" || session.current.non_cpu_intensive;
    return light ? "0.01 CPUs" : "1 CPUs";
}

void write_resources_record(TaskContext& ctx, const std::string& result_name, const std::string& descriptor,
                            const std::string& text) {
    ctx.output.printf("%d;resources;%s;%s;%s\n", ctx.counters.last_cycle_start, result_name.c_str(),
                      descriptor.c_str(), text.c_str());
}
