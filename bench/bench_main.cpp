// taskscope_bench: what the task costs at host scale and over a default
// run, side by side with what it costs BOINC's own boinccmd to ask the
// real client the same questions. See README, "Benchmark".
//
//   taskscope_bench [--sizes 100,1000,10000] [--rounds 3] [--reps 1] [--steady 3]
//                   [--peer-reps 5] [--cycles 180] [--work DIR] [--keep]
//                   [--no-peer] [--no-default-run] [--no-scale] [--no-rpc-route]
//                   [--wrap CMD]
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "measure.h"
#include "peer_client.h"
#include "support/fake_client.h"
#include "synthetic_host.h"
#include "task_child.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

const double kResultsArrived = 1699990000;  // before the task's clock starts (task_child.cpp)

struct Options {
    std::vector<int> sizes{100, 1000, 10000};
    int rounds = 3;  // task children per size, interleaved across sizes
    int reps = 1;    // first sights per task child
    int steady = 3;  // steady cycles per first sight
    int peer_reps = 5;
    int cycles = 180;
    std::string work;
    bool keep = false;
    bool peer = true;
    bool default_run = true;
    bool scale = true;
    bool rpc_route = true;
    std::vector<std::string> wrapper;  // runs the task child under a profiler
};

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The task child's command line, behind the profiler given with --wrap.
std::vector<std::string> child_command(const Options& options, std::vector<std::string> args) {
    std::vector<std::string> command = options.wrapper;
    command.push_back(self_path());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

double file_bytes(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<double>(status.st_size) : 0.0;
}

void serve_results(FakeClient& client, const SyntheticHost& host) {
    client.set_active_results(host.rpc_results(true));
    client.set_all_results(host.rpc_results(false));
}

// ---- one host size -------------------------------------------------------

struct ScaleFigures {
    int n = 0;
    double state_bytes = 0;
    std::map<std::string, double> task;  // figures of the task children, least of the rounds
    double get_tasks = 0, get_state = 0;  // boinccmd CPU, least of the runs
    double get_tasks_rss = 0, get_state_rss = 0;
    int peer_results = -1;
    bool peer_ok = false;
};

// A synthetic host of one size with its substitute client, kept for the
// rounds of task runs.
struct SizeSetup {
    std::string root;
    std::unique_ptr<SyntheticHost> host;
    std::vector<SyntheticResult> running;  // the "running" scene
    std::unique_ptr<FakeClient> client;
    ScaleFigures figures;
};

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
        r.received_time = kResultsArrived + static_cast<double>(i % 5000);
        if (i % 10 == 0) {
            r.phase = ResultPhase::executing;
            r.slot = ++slot;
            r.elapsed = 3600.0 + static_cast<double>(i % 1000);
            host.make_slot(r.slot);
        }
    }
    host.make_slot(0);  // the task's own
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
            figures.get_tasks_rss = std::max(figures.get_tasks_rss, static_cast<double>(t.max_rss_kib));
            figures.get_state_rss = std::max(figures.get_state_rss, static_cast<double>(s.max_rss_kib));
        }
        figures.get_tasks = least(tasks);
        figures.get_state = least(state);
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
        const bool rpc_route = scene.size() > 4 && scene.compare(scene.size() - 4, 4, "-rpc") == 0;
        if (scene.compare(0, 7, "running") == 0) {
            host.results() = setup.running;
        } else {
            for (SyntheticResult& r : host.results()) {
                r.phase = ResultPhase::uploaded;
                r.elapsed = r.run_seconds;
            }
        }
        if (rpc_route) {
            // No state file: the lookups go to get_state.
            fs::remove(state_path);
            client.set_reply("get_state", host.client_state());
        } else {
            host.write_client_state(host.data_dir());
        }
        serve_results(client, host);
    };
    for (const char* mode : {"--scale-child", "--rpc-route-child"}) {
        if (std::strcmp(mode, "--rpc-route-child") == 0 && !options.rpc_route) continue;
        ChildUsage task = run_task_child(
            child_command(options, {mode, host.data_dir(), std::to_string(client.port()), std::to_string(n),
                                    std::to_string(options.reps), std::to_string(options.steady)}),
            host.data_dir() + "/slots/0", setup.root + "/task.log", serve);
        if (task.exit_status != 0 || task.figures.empty()) {
            std::printf("N=%d: the task child failed (see %s/task.log)\n", n, setup.root.c_str());
            continue;
        }
        for (const auto& [name, value] : task.figures) {
            auto found = setup.figures.task.find(name);
            if (found == setup.figures.task.end() || value < found->second) setup.figures.task[name] = value;
        }
    }
}

// ---- the default run -------------------------------------------------------

struct DefaultFigures {
    std::map<std::string, double> task;
    int finished = 0;
    int arrived = 0;
    double state_bytes = 0;
};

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
            if (cycle > 1) r.elapsed += 60.0;
            if (r.elapsed >= r.run_seconds) {
                r.phase = ResultPhase::uploaded;
                r.elapsed = r.run_seconds;
                host.remove_outputs(r);
                uploaded_at[r.name] = cycle;
                ++figures.finished;
            } else {
                busy.insert(r.slot);
                if (r.elapsed >= r.run_seconds / 2) host.write_outputs(r, 100000.0 * r.elapsed / r.run_seconds);
            }
        }
        // Reported a few cycles after the upload, the client forgets them.
        for (auto it = uploaded_at.begin(); it != uploaded_at.end();) {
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
        if (unfinished < kQueue) {
            host.add_results(kQueue - unfinished, static_cast<double>(now), kRunSeconds);
            figures.arrived += kQueue - unfinished;
        }
        host.write_client_state(host.data_dir());
        figures.state_bytes = std::max(figures.state_bytes, file_bytes(host.data_dir() + "/client_state.xml"));
        serve_results(client, host);
    };
    std::printf("default run: %d cycles of 60 s, %d results, %d executing\n", options.cycles, kQueue, kProcessors);
    std::fflush(stdout);
    ChildUsage task = run_task_child(child_command(options, {"--default-child", host.data_dir(), std::to_string(client.port()),
                                      std::to_string(options.cycles)}),
                                     host.data_dir() + "/slots/0", root + "/task.log", serve);
    figures.task = task.figures;
    if (task.exit_status != 0 || task.figures.empty()) std::printf("default run: the task child failed (see %s/task.log)\n", root.c_str());
    if (!options.keep) fs::remove_all(root);
    return figures;
}

// ---- the report ------------------------------------------------------------

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.1 ? "%.2f ms" : "%.0f ms", seconds * 1000);
    return text;
}

std::string mib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / 1048576.0);
    return text;
}

std::string factor(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value < 0.1 ? "%.3f" : "%.2f", value);
    return text;
}

double figure(const ScaleFigures& f, const char* name) {
    auto found = f.task.find(name);
    return found == f.task.end() ? 0.0 : found->second;
}

enum class RowKind {
    task_cpu,    // the task's CPU: growth target, ratio to the peer
    task_bytes,  // the task's bytes: growth target
    other_cpu,   // shown for comparison only
    other_bytes,
};

struct Row {
    const char* label;
    std::function<double(const ScaleFigures&)> value;
    RowKind kind;
};

std::vector<Row> report_rows() {
    auto task = [](const char* name) { return [name](const ScaleFigures& f) { return figure(f, name); }; };
    return {
        {"first-sight cycle", task("first_sight"), RowKind::task_cpu},
        {"steady cycle", task("steady"), RowKind::task_cpu},
        {"finish sweep", task("finish_sweep"), RowKind::task_cpu},
        {"watch pass", task("watch_pass"), RowKind::task_cpu},
        {"cache save", task("cache_save"), RowKind::task_cpu},
        {"cache load", task("cache_load"), RowKind::task_cpu},
        {"state file load", task("state_load"), RowKind::task_cpu},
        {"rpc route: first sight", task("rpc_first_sight"), RowKind::task_cpu},
        {"rpc route: steady cycle", task("rpc_steady"), RowKind::task_cpu},
        {"rpc route: finish sweep", task("rpc_finish_sweep"), RowKind::task_cpu},
        {"cache file size", task("cache_bytes"), RowKind::task_bytes},
        {"peak RSS", [](const ScaleFigures& f) { return figure(f, "peak_rss_kib") * 1024; }, RowKind::task_bytes},
        {"boinccmd --get_tasks", [](const ScaleFigures& f) { return f.get_tasks; }, RowKind::other_cpu},
        {"boinccmd --get_state", [](const ScaleFigures& f) { return f.get_state; }, RowKind::other_cpu},
        {"boinccmd --get_state peak RSS", [](const ScaleFigures& f) { return f.get_state_rss * 1024; },
         RowKind::other_bytes},
        {"client_state.xml", [](const ScaleFigures& f) { return f.state_bytes; }, RowKind::other_bytes},
    };
}

bool is_bytes(RowKind kind) { return kind == RowKind::task_bytes || kind == RowKind::other_bytes; }

void print_sizes_header(const std::vector<const ScaleFigures*>& ok, bool growth) {
    std::printf("%-32s", "");
    for (const ScaleFigures* f : ok) std::printf(" %12s", ("N=" + std::to_string(f->n)).c_str());
    for (size_t i = 1; growth && i < ok.size(); ++i)
        std::printf(" %12s", (std::to_string(ok[i - 1]->n) + "->" + std::to_string(ok[i]->n)).c_str());
    std::printf("\n");
}

void print_scale_report(const std::vector<const ScaleFigures*>& ok) {
    const std::vector<Row> rows = report_rows();
    std::printf("\nCPU time (least of the rounds) and sizes, with the growth from N to the next N:\n");
    print_sizes_header(ok, true);
    for (const Row& row : rows) {
        std::printf("%-32s", row.label);
        for (const ScaleFigures* f : ok) {
            double v = row.value(*f);
            std::printf(" %12s", v <= 0 ? "-" : (is_bytes(row.kind) ? mib(v) : ms(v)).c_str());
        }
        for (size_t i = 1; i < ok.size(); ++i) {
            double a = row.value(*ok[i - 1]);
            double b = row.value(*ok[i]);
            std::printf(" %12s", a > 0 && b > 0 ? (factor(b / a) + "x").c_str() : "-");
        }
        std::printf("\n");
    }

    std::printf("\nAs a ratio to the peer (task figure / boinccmd figure on the same host size):\n");
    print_sizes_header(ok, false);
    for (const Row& row : rows) {
        if (row.kind != RowKind::task_cpu) continue;
        for (int peer = 0; peer < 2; ++peer) {
            std::string label = std::string(row.label) + (peer == 0 ? " / get_tasks" : " / get_state");
            std::printf("%-32s", label.c_str());
            for (const ScaleFigures* f : ok) {
                double p = peer == 0 ? f->get_tasks : f->get_state;
                double v = row.value(*f);
                std::printf(" %12s", f->peer_ok && p > 0 && v > 0 ? factor(v / p).c_str() : "-");
            }
            std::printf("\n");
        }
    }
    auto ratio_line = [&](const char* label, std::function<double(const ScaleFigures&)> value) {
        std::printf("%-32s", label);
        for (const ScaleFigures* f : ok) {
            double v = value(*f);
            std::printf(" %12s", v > 0 ? factor(v).c_str() : "-");
        }
        std::printf("\n");
    };
    ratio_line("first sight / (state + tasks)", [](const ScaleFigures& f) {
        return f.peer_ok ? figure(f, "first_sight") / (f.get_tasks + f.get_state) : 0.0;
    });
    ratio_line("peak RSS / get_state peak RSS", [](const ScaleFigures& f) {
        return f.get_state_rss > 0 ? figure(f, "peak_rss_kib") / f.get_state_rss : 0.0;
    });
    ratio_line("peak RSS / client_state.xml",
               [](const ScaleFigures& f) { return figure(f, "peak_rss_kib") * 1024 / f.state_bytes; });
    ratio_line("cache file / client_state.xml",
               [](const ScaleFigures& f) { return figure(f, "cache_bytes") / f.state_bytes; });

    std::printf("\nPhases of the cycles (CPU, least of each; faults: fresh pages touched):\n");
    print_sizes_header(ok, false);
    for (const char* cycle : {"first_sight", "steady", "finish"}) {
        for (const char* phase : {"_rpc", "_walk", "_sweep", "_save", "_faults"}) {
            const std::string key = std::string(cycle) + phase;
            std::printf("  %-30s", key.c_str());
            for (const ScaleFigures* f : ok) {
                if (std::strcmp(phase, "_faults") == 0) {
                    std::printf(" %12.0f", figure(*f, key.c_str()));
                } else {
                    std::printf(" %12s", ms(figure(*f, key.c_str())).c_str());
                }
            }
            std::printf("\n");
        }
    }

    bool sane = true;
    for (const ScaleFigures* f : ok) {
        sane = sane && figure(*f, "all_seen") == 1 && figure(*f, "all_finished") == 1;
        if (f->task.count("rpc_all_seen") != 0)
            sane = sane && figure(*f, "rpc_all_seen") == 1 && figure(*f, "rpc_all_finished") == 1;
    }
    std::printf("\nEvery result seen at first sight and settled by the sweep: %s\n", sane ? "yes" : "NO");
}

void print_targets(const std::vector<const ScaleFigures*>& ok, const DefaultFigures* run) {
    std::printf("\nTargets:\n");
    if (ok.size() > 1) {
        std::string over;
        for (const Row& row : report_rows()) {
            if (row.kind != RowKind::task_cpu && row.kind != RowKind::task_bytes) continue;
            for (size_t i = 1; i < ok.size(); ++i) {
                double a = row.value(*ok[i - 1]), b = row.value(*ok[i]);
                double limit = 12.0 * ok[i]->n / ok[i - 1]->n / 10.0;
                if (a > 0 && b / a > limit) {
                    over += std::string(over.empty() ? "" : ", ") + row.label + " " + std::to_string(ok[i - 1]->n) +
                            "->" + std::to_string(ok[i]->n) + " " + factor(b / a) + "x";
                }
            }
        }
        std::printf("  growth N -> 10N at most 12x for every task row: %s%s\n", over.empty() ? "met" : "MISSED: ",
                    over.c_str());
    }
    for (const ScaleFigures* f : ok) {
        if (f->n != 10000) continue;
        if (f->peer_ok) {
            std::printf("  steady cycle < boinccmd --get_tasks at 10,000: %s (%s vs %s)\n",
                        figure(*f, "steady") < f->get_tasks ? "met" : "MISSED", ms(figure(*f, "steady")).c_str(),
                        ms(f->get_tasks).c_str());
            std::printf("  first sight < get_state + get_tasks at 10,000: %s (%s vs %s)\n",
                        figure(*f, "first_sight") < f->get_state + f->get_tasks ? "met" : "MISSED",
                        ms(figure(*f, "first_sight")).c_str(), ms(f->get_state + f->get_tasks).c_str());
        }
        double limit = 3 * f->state_bytes + 16 * 1048576.0;
        std::printf("  peak RSS < 3 x client_state.xml + 16 MB at 10,000: %s (%s vs %s)\n",
                    figure(*f, "peak_rss_kib") * 1024 < limit ? "met" : "MISSED",
                    mib(figure(*f, "peak_rss_kib") * 1024).c_str(), mib(limit).c_str());
    }
    if (run != nullptr && !run->task.empty()) {
        const auto& t = run->task;
        double share = t.at("total_cpu") / t.at("run_seconds") * 100.0;
        std::printf("  default run under 0.05%% of one core: %s (%.4f%%)\n", share < 0.05 ? "met" : "MISSED", share);
    }
}

void print_default_run(const DefaultFigures& run) {
    if (run.task.empty()) return;
    const auto& t = run.task;
    std::printf("\nDefault run: %.0f cycles over %.0f s of injected time, ~50 results, 4 executing, "
                "%d finished, %d arrived (least of the rounds)\n",
                t.at("cycles"), t.at("run_seconds"), run.finished, run.arrived);
    std::printf("  CPU: total %s, first cycle %s, median cycle %s, busiest cycle %s, closing %s; peak RSS %s\n",
                ms(t.at("total_cpu")).c_str(), ms(t.at("first_cycle_cpu")).c_str(),
                ms(t.at("median_cycle_cpu")).c_str(), ms(t.at("max_cycle_cpu")).c_str(),
                ms(t.at("closing_cpu")).c_str(), mib(t.at("peak_rss_kib") * 1024).c_str());
    std::printf("  average share of one core over the run: %.4f%%\n", t.at("total_cpu") / t.at("run_seconds") * 100.0);
}

void print_report(const std::vector<ScaleFigures>& sizes, const DefaultFigures* run) {
    std::vector<const ScaleFigures*> ok;
    for (const ScaleFigures& f : sizes) {
        if (!f.task.empty()) ok.push_back(&f);
    }
    if (!ok.empty()) print_scale_report(ok);
    if (run != nullptr) print_default_run(*run);
    print_targets(ok, run);
}

std::vector<int> parse_sizes(const char* text) {
    std::vector<int> sizes;
    for (const char* p = text; *p;) {
        sizes.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        p = comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) return measure_command(argc - 2, argv + 2);
    if (argc == 7 && (std::strcmp(argv[1], "--scale-child") == 0 || std::strcmp(argv[1], "--rpc-route-child") == 0)) {
        ChildArgs args;
        args.data_dir = argv[2];
        args.port = std::atoi(argv[3]);
        args.results = std::atoi(argv[4]);
        args.reps = std::atoi(argv[5]);
        args.steady = std::atoi(argv[6]);
        return std::strcmp(argv[1], "--scale-child") == 0 ? run_scale_child(args) : run_rpc_route_child(args);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--default-child") == 0 && argc == 5) {
        ChildArgs args;
        args.data_dir = argv[2];
        args.port = std::atoi(argv[3]);
        args.cycles = std::atoi(argv[4]);
        return run_default_child(args);
    }

    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sizes") options.sizes = parse_sizes(next());
        else if (a == "--rounds") options.rounds = std::atoi(next());
        else if (a == "--reps") options.reps = std::atoi(next());
        else if (a == "--steady") options.steady = std::atoi(next());
        else if (a == "--peer-reps") options.peer_reps = std::atoi(next());
        else if (a == "--cycles") options.cycles = std::atoi(next());
        else if (a == "--work") options.work = next();
        else if (a == "--keep") options.keep = true;
        else if (a == "--no-peer") options.peer = false;
        else if (a == "--no-default-run") options.default_run = false;
        else if (a == "--no-scale") options.scale = false;
        else if (a == "--no-rpc-route") options.rpc_route = false;
        else if (a == "--wrap") {
            // "--wrap 'perf record -g -o /tmp/p.data'": words split on blanks
            std::string words = next();
            for (size_t at = 0; at < words.size();) {
                size_t end = words.find(' ', at);
                if (end == std::string::npos) end = words.size();
                if (end > at) options.wrapper.push_back(words.substr(at, end - at));
                at = end + 1;
            }
        }
        else {
            std::fprintf(stderr, "usage: %s [--sizes 100,1000,10000] [--rounds 3] [--reps 1] [--steady 3] [--peer-reps 5]\n"
                                 "       [--cycles 180] [--work DIR] [--keep] [--no-peer] [--no-default-run] [--no-scale]\n"
                                 "       [--no-rpc-route] [--wrap 'profiler command']\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.work.empty()) options.work = (fs::temp_directory_path() / ("taskscope-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(options.work);
    options.work = fs::canonical(options.work).string();

    // Every size is built first and measured in interleaved rounds, so a
    // busy spell of the machine does not land on one size alone.
    std::vector<ScaleFigures> sizes;
    if (options.scale) {
        std::vector<std::unique_ptr<SizeSetup>> setups;
        for (int n : options.sizes) setups.push_back(build_size(options, n));
        if (options.peer && peer_available()) {
            for (auto& setup : setups) measure_peer(options, *setup);
        }
        for (int round = 0; round < options.rounds; ++round) {
            for (auto& setup : setups) run_task_round(options, *setup);
        }
        for (auto& setup : setups) {
            sizes.push_back(setup->figures);
            if (!options.keep) fs::remove_all(setup->root);
        }
    }
    DefaultFigures run;
    for (int round = 0; options.default_run && round < options.rounds; ++round) {
        DefaultFigures again = measure_default_run(options);
        if (run.task.empty() || (!again.task.empty() && again.task.at("total_cpu") < run.task.at("total_cpu"))) {
            run = again;
        }
    }
    print_report(sizes, options.default_run ? &run : nullptr);
    if (!options.keep) fs::remove_all(options.work);
    return 0;
}
