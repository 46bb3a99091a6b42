#include "observe/resources.h"

#include <cstring>

#include "client/client_state.h"

std::string resources_text(ClientSession& session, const RESULT& result) {
    if (result.resources[0] != '\0') return result.resources;
    lookup_non_cpu_intensive(session, result.project_url);
    const bool light = std::strcmp(result.plan_class, "nci") == 0 || session.current.non_cpu_intensive;
    return light ? "0.01 CPUs" : "1 CPUs";
}

void write_resources_record(TaskContext& ctx, const std::string& result_name, const std::string& descriptor,
                            const std::string& text) {
    ctx.output.printf("%d;resources;%s;%s;%s\n", ctx.counters.last_cycle_start, result_name.c_str(),
                      descriptor.c_str(), text.c_str());
}
