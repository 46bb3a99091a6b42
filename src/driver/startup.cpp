#include "driver/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_ipc.h"
#include "boinc_api.h"
#include "client/client_port.h"
#include "driver/header_records.h"
#include "driver/options.h"
#include "driver/sampling_loop.h"
#include "driver/task_phases.h"
#include "error_numbers.h"
#include "filesys.h"
#include "platform/cpu_clock.h"
#include "platform/sockets.h"
#include "state/cache_file.h"
#include "state/checkpoint.h"
#include "state/diagnostics.h"
#include "storage/data_dir.h"

namespace {

std::string resolve(const char* logical_name) {
    char path[512] = {0};
    boinc_resolve_filename(logical_name, path, sizeof path);
    return path;
}

// Opens the output file, appending when a checkpoint exists (and reading
// it), starting afresh otherwise. Exits on failure.
void open_output_and_checkpoint(TaskContext& ctx) {
    int opened;
    if (std::FILE* checkpoint = boinc_fopen(ctx.checkpoint_path.c_str(), "r")) {
        opened = ctx.output.open(ctx.out_path, "ab");
        load_checkpoint(checkpoint, ctx.counters);
        std::fclose(checkpoint);
    } else {
        opened = ctx.output.open(ctx.out_path, "wb");
    }
    if (opened == 0) return;
    std::fprintf(stderr, "%s output open failed:\n", msg_prefix());
    std::fprintf(stderr, "%s resolved name %s, retval %s\n", msg_prefix(), ctx.out_path.c_str(),
                 std::strerror(ERR_FOPEN));
    std::perror("open");
    std::exit(1);
}

// The project directory's cache file for a task the client started; "cache"
// in the working directory in test mode, and for a task started by hand
// without "-t", which has no init data: its empty project directory would
// put the file at the root of the file system.
std::string cache_path_of(const TaskContext& ctx) {
    if (ctx.settings.test_mode || ctx.init_data.project_dir[0] == '\0') return "cache";
    return std::string(ctx.init_data.project_dir) + "/cache";
}

void restore_cache(TaskContext& ctx) {
    if (std::FILE* cache = boinc_fopen(ctx.cache_path.c_str(), "r")) {
        load_cache(cache, ctx.tables, ctx.counters);
        std::fclose(cache);
    }
}

// Without "-p", the port the task's own client listens on.
void use_client_port(TaskContext& ctx) {
    ClientPort found = client_gui_rpc_port(ctx.init_data.client_pid);
    ctx.settings.rpc_port = found.port;
    std::fprintf(stderr, "%s port GUI RPC %d (%s)\n", msg_prefix(), found.port, found.origin.c_str());
}

}  // namespace

void run_task(int argc, const char* const* argv) {
    static TaskContext ctx;  // lives until boinc_finish ends the process

    platform::start_sockets();
    parse_options(argc, argv, ctx.settings);
    std::fprintf(stderr, "%s initialisation\n", msg_prefix());

    int status = boinc_init();
    if (status != 0) {
        std::fprintf(stderr, "%s boinc_init returned %d\n", msg_prefix(), status);
        std::exit(status);
    }
    platform::ignore_broken_connections();
    if (!ctx.settings.test_mode) {
        boinc_get_init_data(ctx.init_data);
        locate_data_dir(ctx.settings.data_dir);
        if (!ctx.settings.rpc_port_given) use_client_port(ctx);
    }

    ctx.out_path = resolve("out");
    ctx.checkpoint_path = resolve("checkpoint");
    ctx.cache_path = cache_path_of(ctx);

    open_output_and_checkpoint(ctx);
    restore_cache(ctx);
    ctx.counters.start_time = ctx.now();
    if (ctx.counters.last_new_wu == 0) ctx.counters.last_new_wu = ctx.counters.start_time;
    write_header_records(ctx, platform::measure_cpu_mhz());
    ctx.output.flush();

    TaskPhases phases(ctx);
    run_sampling_loop(ctx, phases);
    // Another client's state is not this host's to report: no closing records.
    if (!ctx.other_client_answered) phases.close_observation();
    boinc_finish(0);
    std::exit(0);  // boinc_finish does not return; this keeps the promise explicit
}
