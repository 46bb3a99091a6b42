// Any GUI RPC reply (truncated, oversized, fields missing, plain garbage) is
// taken without fault by the task's requests and by the phases that read
// the records they fill. The substitute client serves the input as the
// reply to each of the five read requests; the version exchange says 6, so
// the host block reads the client's own GPU description from host_info.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "cache_round_trip.h"
#include "scratch_dir.h"
#include "client/client_state.h"
#include "client/rpc_requests.h"
#include "host/host_description.h"
#include "observe/close_observation.h"
#include "observe/finish_sweep.h"
#include "observe/walk.h"
#include "support/fake_client.h"
#include "support/fake_clock.h"

namespace {

struct Place {
    std::string data;  // a data directory without client_state.xml: the rpc route
    std::string slot;  // the working directory, as a slot under it
};

const Place& place() {
    static const Place p = [] {
        Place made{scratch_dir::path("rpc-replies"), ""};
        mkdir((made.data + "/slots").c_str(), 0700);
        made.slot = made.data + "/slots/0";
        mkdir(made.slot.c_str(), 0700);
        return made;
    }();
    return p;
}

FakeClient& client() {
    static FakeClient* served = [] {
        FakeClient* made = new FakeClient();  // lives as long as the fuzzer
        made->set_version(6);
        return made;
    }();
    return *served;
}

// The host as the sources on this machine cannot show it: no adapters, no
// vendor libraries.
HostSources no_host_sources() {
    HostSources sources;
    sources.adapters.root = place().data + "/no-sys";
    sources.gpus.opencl_library.clear();
    sources.gpus.cuda_library.clear();
    sources.gpus.cal_library.clear();
    return sources;
}

// The lookups on the rpc route, with the names the reply itself holds.
void run_rpc_lookups(ClientSession& session) {
    const CC_STATE& state = session.state.rpc_state;
    CurrentTask& current = session.current;
    for (const PROJECT* project : state.projects) {
        current.project_url = project->master_url;
        lookup_project_name(session);
        lookup_hostid(session);
        lookup_non_cpu_intensive(session, project->master_url);
    }
    for (const WORKUNIT* wu : state.wus) {
        current.wu_name = wu->name;
        lookup_app_name(session);
        lookup_user_friendly_name(session);
        current.version_num = wu->version_num;
        lookup_app_version(session);
    }
}

// One cycle's phases, in their order, then the closing sequence.
void run_cycle_and_close(int port) {
    FakeClock clock;  // the spacing after a failed request costs nothing
    TaskContext ctx;
    ctx.clock = &clock;
    ctx.settings.data_dir = place().data;
    ctx.settings.rpc_port = port;
    ctx.settings.test_mode = true;
    ctx.cache_path = place().slot + "/cache";
    ctx.counters.last_cycle_start = ctx.now();
    ctx.loop_time = ctx.now();
    ctx.output.open("/dev/null", "wb");
    ClientSession session(ctx);
    // Replies come at once over loopback; a reply the library cannot see the end
    // of (a NUL before the end mark) would otherwise wait its full time.
    session.reply_timeout_ms = 30;

    get_cc_status(session);
    write_host_description(session, no_host_sources());
    invalidate_client_state(session);
    if (get_active_results(session) == 0) {
        walk_active_results(ctx, session);
        // Whatever the walk followed is no longer listed: the sweep asks for all results.
        session.active_results.clear();
        invalidate_client_state(session);
        finish_sweep(ctx, session);
    }
    invalidate_client_state(session);
    if (load_client_state(session)) run_rpc_lookups(session);
    close_observation(ctx, session);
    cache_round_trip::check(place().slot + "/cache.check", ctx.tables, ctx.counters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    FakeClient& rpc = client();
    rpc.clear_requests();  // kept, they would grow for ever (and look like leaks)
    for (const char* request : {"get_cc_status", "get_host_info", "get_results", "get_state"})
        rpc.set_reply(request, reply);
    // The task runs in its slot; libFuzzer's own paths may be relative, so
    // the working directory is given back after each input.
    static const std::string home = [] {
        char dir[4096];
        return std::string(getcwd(dir, sizeof dir) ? dir : ".");
    }();
    if (chdir(place().slot.c_str()) != 0) std::abort();
    run_cycle_and_close(rpc.port());
    if (chdir(home.c_str()) != 0) std::abort();
    return 0;
}
