/*
 * Measures a task child process on synthetic BOINC hosts: once per host size, beside boinccmd
 * talking to a real client, and once over a simulated default run. For a size, build_size lays out
 * the host on disk, measure_peer and run_task_round add to the figures held in the shared
 * SizeSetup, and finish_size hands these over and removes the directory. The children drive the
 * simulation: each passes requests to a callback, which changes the host's results first and then
 * derives the state file and the fake client's replies from them.
 */
#include "runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "measure.h"
#include "peer_client.h"
#include "support/fake_client.h"
#include "support/free_port.h"
#include "synthetic_host.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

const double kResultsArrived = 1699990000;  // before the task's clock starts (task_child.cpp)

// Resolves the link to the running binary, so by default the child is this same program, started
// in another mode by its first argument.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The task child's command line, behind the profiler given with --wrap.
std::vector<std::string> child_command(const Options& options, std::vector<std::string> args,
                                       const std::string& program = self_path()) {
    // The wrapper's words come first, so the profiler receives the program and its arguments as
    // its own; with no wrapper the program leads.
    std::vector<std::string> command = options.wrapper;
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// A file that cannot be examined counts as 0 bytes; the caller gets no error.
double file_bytes(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<double>(status.st_size) : 0.0;
}

// Merges per name: rounds giving 5.0, 4.2 and 4.8 leave 4.2. A name missing from a later round
// keeps its earlier value.
void keep_least(std::map<std::string, double>& kept, const std::map<std::string, double>& figures) {
    for (const auto& [name, value] : figures) {
        auto found = kept.find(name);
        if (found == kept.end() || value < found->second) kept[name] = value;
    }
}

// Both replies are built from the host's results as they stand, so call this after the phases have
// been changed.
void serve_results(FakeClient& client, const SyntheticHost& host) {
    client.set_active_results(host.rpc_results(true));
    client.set_all_results(host.rpc_results(false));
}

}  // namespace

// Defined here, where SyntheticHost and FakeClient are complete types, as destroying them through
// the setup's pointers requires.
SizeSetup::SizeSetup() = default;
SizeSetup::~SizeSetup() = default;

std::unique_ptr<SizeSetup> build_size(const Options& options, int n) {
    auto setup = std::make_unique<SizeSetup>();
    setup->figures.n = n;
    setup->root = options.work + "/n" + std::to_string(n);
    fs::remove_all(setup->root);
    std::printf("N=%d: building the synthetic host in %s\n", n, setup->root.c_str());
    std::fflush(stdout);

    setup->host = std::make_unique<SyntheticHost>(setup->root + "/data");
    SyntheticHost& host = *setup->host;
    host.add_results(n, kResultsArrived, 36000.0);
    int slot = 0;
    for (size_t i = 0; i < host.results().size(); ++i) {
        SyntheticResult& r = host.results()[i];
        // Arrival times spread over 5000 seconds and then repeat: result 5000 gets the same time
        // as result 0.
        r.received_time = kResultsArrived + static_cast<double>(i % 5000);
        // Every tenth result executes, starting with the first: N=1000 gives 100 of them in slots
        // 1 to 100. Slot 0 stays free because the counter is raised before use.
        if (i % 10 == 0) {
            r.phase = ResultPhase::executing;
            r.slot = ++slot;
            r.elapsed = 3600.0 + static_cast<double>(i % 1000);
            host.make_slot(r.slot);
        }
    }
    host.make_slot(0);  // the task's own
    // Kept because the later scenes overwrite phases and elapsed times in place; run_task_round
    // restores the running scene from this copy.
    setup->running = host.results();
    host.write_client_state(host.data_dir());
    setup->figures.state_bytes = file_bytes(host.data_dir() + "/client_state.xml");
    setup->client = std::make_unique<FakeClient>();
    return setup;
}

void measure_peer(const Options& options, SizeSetup& setup) {
    ScaleFigures& figures = setup.figures;
    const int n = figures.n;
    const std::string peer_dir = setup.root + "/peer";
    fs::create_directories(peer_dir);
    // Hard links spare a second copy of the project files; they work because both directories lie
    // under the same root. The state and account files are written separately for the peer.
    fs::copy(setup.host->data_dir() + "/projects", peer_dir + "/projects",
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
    setup.host->write_client_state(peer_dir);
    setup.host->write_accounts(peer_dir);
    std::printf("N=%d: the real client and boinccmd\n", n);
    std::fflush(stdout);
    PeerClient peer(peer_dir, free_port());
    if (peer.ready()) {
        figures.peer_results = peer.result_count();
        peer.boinccmd("--get_tasks");  // warm the page cache and the client
        peer.boinccmd("--get_state");
        std::vector<double> tasks, state;
        bool ok = true;
        for (int rep = 0; rep < options.peer_reps; ++rep) {
            ChildUsage t = peer.boinccmd("--get_tasks");
            ChildUsage s = peer.boinccmd("--get_state");
            ok = ok && t.exit_status == 0 && s.exit_status == 0;
            tasks.push_back(t.cpu_seconds);
            state.push_back(s.cpu_seconds);
            // CPU time is kept as the least of the repetitions, but memory as the largest peak.
            figures.get_tasks_rss = std::max(figures.get_tasks_rss, static_cast<double>(t.max_rss_kib));
            figures.get_state_rss = std::max(figures.get_state_rss, static_cast<double>(s.max_rss_kib));
        }
        figures.get_tasks = least(tasks);
        figures.get_state = least(state);
        // One failed command, or a client holding a different number of results than N, spoils the
        // comparison, since boinccmd would then be timed on another amount of work.
        figures.peer_ok = ok && figures.peer_results == n;
    }
    if (!figures.peer_ok) {
        std::printf("N=%d: the real client did not serve the state (see %s/client.log)\n", n, peer_dir.c_str());
    }
}

// One task child on this host size; its figures are merged as the least.
void run_task_round(const Options& options, SizeSetup& setup) {
    SyntheticHost& host = *setup.host;
    FakeClient& client = *setup.client;
    const int n = setup.figures.n;
    std::printf("N=%d: the task\n", n);
    std::fflush(stdout);
    const std::string state_path = host.data_dir() + "/client_state.xml";
    auto serve = [&](const std::string& scene) {
        // The length test comes first because size() is unsigned and would wrap for a shorter
        // name. For "running-rpc", 11 characters, the comparison starts at 7.
        const bool rpc_route = scene.size() > 4 && scene.compare(scene.size() - 4, 4, "-rpc") == 0;
        if (scene.compare(0, 7, "running") == 0) {
            host.results() = setup.running;
        } else {
            // Every result computed: its outputs still on their way, or sent.
            const bool uploading = scene.compare(0, 9, "uploading") == 0;
            for (SyntheticResult& r : host.results()) {
                r.phase = uploading ? ResultPhase::uploading : ResultPhase::uploaded;
                r.elapsed = r.run_seconds;
            }
        }
        if (rpc_route) {
            // No state file: the lookups go to get_state.
            fs::remove(state_path);
            client.set_reply("get_state", host.client_state());
        } else {
            // Also brings back the file that a preceding -rpc scene removed.
            host.write_client_state(host.data_dir());
        }
        serve_results(client, host);
    };
    const std::vector<std::string> args{host.data_dir(), std::to_string(client.port()), std::to_string(n),
                                        std::to_string(options.reps), std::to_string(options.steady)};
    auto run_child = [&](std::vector<std::string> command, std::map<std::string, double>& kept) {
        // A failed child returns before the merge, so figures from earlier rounds stay as they
        // were.
        ChildUsage task = run_task_child(command, host.data_dir() + "/slots/0", setup.root + "/task.log", serve);
        if (task.exit_status != 0 || task.figures.empty()) {
            std::printf("N=%d: the task child failed (see %s/task.log)\n", n, setup.root.c_str());
            return;
        }
        keep_least(kept, task.figures);
    };
    // Both modes merge into the same map, so a figure name they had in common would keep the
    // smaller value of the two.
    for (const char* mode : {"--scale-child", "--rpc-route-child"}) {
        if (std::strcmp(mode, "--rpc-route-child") == 0 && !options.rpc_route) continue;
        std::vector<std::string> mode_args{mode};
        mode_args.insert(mode_args.end(), args.begin(), args.end());
        run_child(child_command(options, mode_args), setup.figures.task);
        // The other build runs directly after this one, on the same host and with the same
        // arguments and wrapper, but not for the RPC route.
        if (!options.compare.empty() && std::strcmp(mode, "--scale-child") == 0) {
            run_child(child_command(options, mode_args, options.compare), setup.figures.compared);
        }
    }
}

// Takes ownership of the setup, so the figures are copied out before it is destroyed along with
// its host and fake client.
ScaleFigures finish_size(const Options& options, std::unique_ptr<SizeSetup> setup) {
    ScaleFigures figures = setup->figures;
    if (!options.keep) fs::remove_all(setup->root);
    return figures;
}

// Simulates a host with four busy processors and a steady queue of 50 unfinished results, advanced
// by the child's own cycle requests instead of by real time.
DefaultFigures measure_default_run(const Options& options) {
    DefaultFigures figures;
    const std::string root = options.work + "/default";
    fs::remove_all(root);
    const int kQueue = 50;
    const int kProcessors = 4;
    const double kRunSeconds = 2700.0;  // 45 minutes a task

    SyntheticHost host(root + "/data", 2);
    host.add_results(kQueue, kResultsArrived, kRunSeconds);
    for (int i = 0; i < kProcessors; ++i) {
        SyntheticResult& r = host.results()[static_cast<size_t>(i)];
        r.phase = ResultPhase::executing;
        r.slot = i + 1;
        // Staggers the starts at 0, 675, 1350 and 2025 seconds, so that the four do not all finish
        // in the same cycle.
        r.elapsed = i * kRunSeconds / kProcessors;
        host.make_slot(r.slot);
    }
    host.make_slot(0);
    std::map<std::string, int> uploaded_at;

    FakeClient client;
    auto serve = [&](const std::string& request) {
        int cycle = 0;
        long long now = 0;
        std::sscanf(request.c_str(), "cycle %d %lld", &cycle, &now);
        std::set<int> busy;
        for (SyntheticResult& r : host.results()) {
            if (r.phase != ResultPhase::executing) continue;
            // The first cycle sees the starting state; each later one adds a minute. The result
            // starting at 2025 s reaches 2745 s in cycle 13, finishes there and is set back to
            // 2700 s.
            if (cycle > 1) r.elapsed += 60.0;
            if (r.elapsed >= r.run_seconds) {
                r.phase = ResultPhase::uploaded;
                r.elapsed = r.run_seconds;
                host.remove_outputs(r);
                uploaded_at[r.name] = cycle;
                ++figures.finished;
            } else {
                busy.insert(r.slot);
                // Outputs appear from half of the run on, and the value passed grows with
                // progress: 50000 at 1350 s.
                if (r.elapsed >= r.run_seconds / 2) host.write_outputs(r, 100000.0 * r.elapsed / r.run_seconds);
            }
        }
        // Reported a few cycles after the upload, the client forgets them.
        for (auto it = uploaded_at.begin(); it != uploaded_at.end();) {
            // A result uploaded in cycle 13 is dropped in cycle 18. Its name is still needed for
            // the drop, so the entry is erased afterwards.
            if (it->second <= cycle - 5) {
                host.drop_result(it->first);
                it = uploaded_at.erase(it);
            } else {
                ++it;
            }
        }
        int unfinished = 0;
        for (SyntheticResult& r : host.results()) {
            if (r.phase == ResultPhase::uploaded) continue;
            ++unfinished;
            // Slots freed above are refilled in the same cycle, lowest number first. Their
            // directories already exist, since slots 1 to 4 were made before the run.
            if (r.phase == ResultPhase::queued && static_cast<int>(busy.size()) < kProcessors) {
                for (int s = 1; s <= kProcessors; ++s) {
                    if (busy.count(s) != 0) continue;
                    r.phase = ResultPhase::executing;
                    r.slot = s;
                    r.elapsed = 0.0;
                    busy.insert(s);
                    break;
                }
            }
        }
        // Uploaded results do not count, so each finished one is replaced at once. The new ones
        // are added after the slots were filled and can start in the next cycle at the earliest.
        if (unfinished < kQueue) {
            host.add_results(kQueue - unfinished, static_cast<double>(now), kRunSeconds);
            figures.arrived += kQueue - unfinished;
        }
        // Written once all changes of the cycle are made, so the file and the RPC replies describe
        // the same results.
        host.write_client_state(host.data_dir());
        figures.state_bytes = std::max(figures.state_bytes, file_bytes(host.data_dir() + "/client_state.xml"));
        serve_results(client, host);
    };
    std::printf("default run: %d cycles of 60 s, %d results, %d executing\n", options.cycles, kQueue, kProcessors);
    std::fflush(stdout);
    ChildUsage task =
        run_task_child(child_command(options, {"--default-child", host.data_dir(), std::to_string(client.port()),
                                               std::to_string(options.cycles)}),
                       host.data_dir() + "/slots/0", root + "/task.log", serve);
    // Stored even when the child failed; the failure is reported by the message alone.
    figures.task = task.figures;
    if (task.exit_status != 0 || task.figures.empty())
        std::printf("default run: the task child failed (see %s/task.log)\n", root.c_str());
    if (!options.keep) fs::remove_all(root);
    return figures;
}

}  // namespace bench
