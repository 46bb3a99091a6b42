#include "host/host_description.h"

#include <cstdio>

#include "client/rpc_requests.h"
#include "host/gpu_records.h"
#include "platform/processors.h"
#include "state/request_outcome.h"

namespace {

// Test mode describes a fixed, made-up host whatever the machine has.
void fill_host(TaskContext& ctx) {
    HostDescription& host = ctx.host;
    if (ctx.settings.test_mode) {
        host.hostid = 1;
        host.p_model = "cpu";
        host.p_ncpus = 5;
        host.system_ncpus = 4;
        return;
    }
    host.hostid = ctx.init_data.hostid;
    host.p_model = ctx.init_data.host_info.p_model;
    host.p_ncpus = ctx.init_data.host_info.p_ncpus;
    host.system_ncpus = platform::processor_count();
}

void write_display_adapters(OutputFile& output, const platform::AdapterSource& source) {
    for (const platform::DisplayAdapter& adapter : platform::list_display_adapters(source)) {
        // An adapter the system cannot identify is passed over silently.
        if (adapter.device_id.empty()) continue;
        output.printf("edd;%s;%s\n", adapter.device_id.c_str(), adapter.device_string.c_str());
    }
}

}  // namespace

bool write_host_description(ClientSession& session, const HostSources& sources) {
    TaskContext& ctx = session.ctx;
    fill_host(ctx);
    if (!ctx.host.established()) return false;

    ctx.output.printf("hostid;%d\n", ctx.host.hostid);
    ctx.output.printf("p_model;%s;%d;%d\n", ctx.host.p_model.c_str(), ctx.host.p_ncpus, ctx.host.system_ncpus);
    write_display_adapters(ctx.output, sources.adapters);
    ctx.output.flush();

    if (request_outcome(ctx, get_host_info(session), "host_info")) {
        // The processor is the first resource kind; any further one is a GPU.
        if (session.host_info.coprocs.n_rsc > 1) report_gpus(session, sources.gpus);
    }
    ctx.output.flush();
    return true;
}
