/*
 * Builds the text of one host's output file from a shape. It first draws a list of results, each
 * with a first and a last cycle, then walks the cycles and writes a result's opening records at
 * the first and its finish group at the last. Closing records cover what is still running when the
 * cycles end. Random values come from generators seeded by the shape or by a result, so the same
 * shape gives the same text, and adding or moving a draw changes what follows it.
 */
#include "support/output_fleet.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <set>
#include <vector>

namespace {

struct App {
    const char* project;
    const char* url;
    const char* app;
    const char* friendly;
};

// Texts with ";" and "|" in them, as volunteers' projects and processors have.
const App kApps[] = {
    {"Alpha", "http://alpha.example/", "crunch", "Crunch"},
    {"Beta; the second", "http://beta.example/", "sieve", "Sieve|fast"},
    {"Gamma", "http://gamma.example/", "slow", "Slow work"},
    {"Delta@home", "http://delta.example/", "fold", "Fold"},
};
// The task itself, as it sees its own results.
const App kOwnApp = {"Scope", "http://scope.example/", "taskscope", "taskscope"};

const char* const kModels[] = {"Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz", "AMD EPYC [Family 26; Model 2]",
                               "AMD Ryzen 9 5950X 16-Core Processor"};

class Rng {
public:
    explicit Rng(unsigned seed) : s_(seed * 2654435761u + 1) {}
    unsigned next(unsigned n) {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper bits are used because the low bits of such a generator repeat quickly. The
        // result lies between 0 and n - 1, and n must not be zero.
        return static_cast<unsigned>((s_ >> 33) % n);
    }

private:
    uint64_t s_;
};

struct Result {
    const App* app;
    std::string name, wu, rv;
    // Both ends are included. The last one may lie beyond the run, and the first one before it.
    int first, last;  // cycles
    std::string resources;
    int deadline_after = 7 * 86400;  // seconds from receipt
    double speed = 1;                 // elapsed time per cycle, in minutes
    double cpu_share = 1;             // of the CPU time a cycle would take
    int version_num = 100;
    int exit_status = 0;  // nonzero: it ends in error or aborted
};

// The estimate and bounds of an application's work units: each one's
// results run about 10, 20, 30, 40 minutes at the flops of its version.
constexpr double kFlops = 3000000000.0;

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    // Longer text is cut at 4095 characters, which is why the sample lists below are appended
    // value by value.
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

void header(std::string& out, int pid, int cycles) {
    out += fmt("04:00:00 (%d): method 3;2400\nLongueur_wu;60\nCredit_cycle;7.000000;%d\n", pid, cycles);
}

// The same result gives the same group, whenever it is written.
void finish_group(std::string& out, const Result& r, int t) {
    // A generator of its own leaves the caller's sequence alone, so writing a group a second time
    // after a restart does not shift later draws.
    Rng rng(static_cast<unsigned>(r.first * 7919 + r.last * 104729 + r.wu.size()));
    // Cycles 3 to 7 make 5 samples, which gives 287.5 seconds of CPU time at a full share.
    int samples = r.last - r.first + 1;
    double cpu = samples * 57.5 * r.cpu_share;
    out += fmt("%d;upload;%s;%d.000000;%f\n", t, r.rv.c_str(), 4096 * (1 + static_cast<int>(rng.next(200))), cpu);
    out += fmt("%d;download;%s;%s|%s;%d.000000;;%f\n", t, r.app->project, r.app->app, r.app->friendly,
               1024 * (1 + static_cast<int>(rng.next(5000))), cpu);
    std::string conso, check, occupation;
    int ws = 50000000 + static_cast<int>(rng.next(400000000));
    for (int i = 0; i < samples; ++i) {
        conso += fmt(";%d", ws + static_cast<int>(rng.next(1000000)));
        // The second number of a pair moves only at every fifth sample: sample 7 gives 399|285.
        check += fmt(";%d|%d", i * 57, (i / 5) * 5 * 57);
        occupation += fmt(";%g", 1000.0 + i * 12.25);
    }
    out += fmt("%d;conso|%s;%s", t, r.wu.c_str(), r.rv.c_str()) + conso + "\n";
    out += fmt("%d;check|%s;%s", t, r.wu.c_str(), r.rv.c_str()) + check + "\n";
    out += fmt("%d;occupation;%s", t, r.rv.c_str()) + occupation + "\n";
    out += fmt("%d;duree|%s;%s;%f;%f;\n", t, r.wu.c_str(), r.rv.c_str(), cpu * r.speed, samples * 60.0 * r.speed + 3.25);
    // Status 203 is written with state 6, aborted, and other nonzero ones with state 3, compute
    // error.
    if (r.exit_status)
        out += fmt("%d;failure;%s;%d;%d;%f;%f\n", t, r.name.c_str(), r.exit_status, r.exit_status == 203 ? 6 : 3,
                   cpu * r.speed, samples * 60.0 * r.speed + 3.25);
    out += fmt("%d;run;%s;%s;%d;%s;\n", t, r.name.c_str(), r.rv.c_str(), samples, r.resources.c_str());
}

}  // namespace

std::string make_output_file(const OutputFileShape& shape) {
    Rng rng(shape.seed);
    // Neighbouring seeds start a minute apart. The remainder keeps the time within an int.
    const int base = 1700000000 + static_cast<int>(shape.seed % 100000) * 60;
    std::string model = kModels[shape.host_id % 3];
    // Many hosts share a few models, and a long tail has its own.
    if (shape.varied && shape.host_id % 7 >= 3) model = fmt("Processor model %u", rng.next(1 + shape.host_id % 5000));
    // Between 0.5 and 2.48; it multiplies the minutes per cycle, so a larger value means a slower
    // host.
    const double host_speed = shape.varied ? 0.5 + rng.next(100) / 50.0 : 1;
    // Processors and GPUs spread as in a fleet: mostly 4 to 16 threads, and
    // a few kinds of GPU from two vendors.
    static const int kThreads[] = {2, 4, 4, 8, 8, 8, 12, 16, 16, 24, 32, 64};
    static const char* const kGpus[] = {"NVIDIA;0;GeForce GTX 1080;-1;20;1733", "NVIDIA;0;GeForce RTX 3060;-1;28;1777",
                                        "NVIDIA;0;GeForce RTX 4090;-1;128;2520", "ATI/AMD;0;Radeon RX 6800;-1;60;2105"};
    const int cores = shape.varied ? kThreads[shape.host_id % 12] : 16;
    // Only even hosts write this line, hence the halving: hosts 0, 2, 4 and 6 get the four kinds
    // in turn, where a plain remainder would reach just two of them.
    const std::string gpu = std::string("GPU;") + (shape.varied ? kGpus[shape.host_id / 2 % 4] : kGpus[0]) + "\n";
    std::vector<Result> results;
    for (int i = 0; i < shape.results; ++i) {
        Result r;
        r.app = &kApps[rng.next(4)];
        // The seed times 100 leaves room for 100 results before the numbers of two seeds overlap.
        r.wu = fmt("%s_wu_%d_%u", r.app->app, shape.host_id, shape.seed * 100 + i);
        r.name = r.wu + "_" + std::to_string(rng.next(3));
        const bool gpu = i % 4 == 0;
        const char* plan = i % 5 == 0 ? "mt" : "";
        if (shape.varied && gpu) plan = "cuda";
        r.rv = fmt("%s;%s;%s|%s;%s;%s", model.c_str(), r.app->project, r.app->app, r.app->friendly,
                   shape.varied && shape.host_id % 4 == 1 ? "windows_x86_64" : "x86_64-pc-linux-gnu", plan);
        if (shape.varied) {
            // The second application on a host of speed 1.5 takes 1.5 * 2 * 0.2 = 0.6 with a GPU
            // and 3 without.
            r.speed = host_speed * (1 + static_cast<double>(r.app - kApps)) * (gpu ? 0.2 : 1);
            // One result in twenty on average gets a deadline ten cycles after its first one, and
            // misses it if it runs longer.
            if (rng.next(20) == 0) r.deadline_after = 600;  // finishes late
        }
        // Needs at least two cycles, as the half must not be zero. With 100 cycles the first lies
        // in 1 to 50 and the last at most 99 later.
        r.first = 1 + static_cast<int>(rng.next(shape.cycles / 2));
        r.last = r.first + static_cast<int>(rng.next(shape.cycles));  // beyond the run: still running at the end
        r.resources = i % 4 == 0 ? "0.5 CPUs + 1 NVIDIA GPU" : "1 CPUs";
        if (shape.varied && i % 5 == 0 && i % 4 != 0) r.resources = "4 CPUs";
        // Two versions of one application on one platform: the newer one
        // on every other host, a tenth quicker.
        if (r.app == &kApps[0] && shape.host_id % 2 == 1) {
            r.version_num = 101;
            r.speed *= 0.9;
        }
        // A few end in error: at the time limit, a crash, aborted by the volunteer.
        static const int kFailures[] = {197, -1073741819, 203, 11};
        // Results 3, 10, 17 and so on fail, with a status that also depends on the host.
        if (i % 7 == 3) r.exit_status = kFailures[(shape.host_id + i) % 4];
        results.push_back(r);
    }
    if (!shape.own_result.empty()) {
        Result own;
        own.app = &kOwnApp;
        own.name = shape.own_result;
        // Drops the last suffix, so "a_1_0" belongs to "a_1"; a name without an underscore is kept
        // whole.
        own.wu = own.name.substr(0, own.name.rfind('_'));
        own.rv = fmt("%s;%s;%s|%s;%s;nci", model.c_str(), kOwnApp.project, kOwnApp.app, kOwnApp.friendly,
                     "x86_64-pc-linux-gnu");
        own.resources = "0.01 CPUs";
        own.cpu_share = 0.002;
        own.first = 1;
        // One past the run, so this result gets no finish group and is listed as running at the
        // end.
        own.last = shape.cycles + 1;
        Result previous = own;
        previous.wu = own.wu + "p";
        previous.name = previous.wu + "_0";
        // The loop never reaches this cycle, so no opening records are written; the finish group
        // comes in cycle 1 and, for 100 cycles, has 101 samples.
        previous.first = 1 - shape.cycles;  // seen by the previous task
        previous.last = 1;
        results.insert(results.begin(), {previous, own});
    }

    std::string out;
    const int pid = 4000 + shape.host_id % 1000;
    // Cycles count from 1, so -1 means that no restart happens.
    const int restart_at = shape.restarted ? shape.cycles / 2 : -1;
    // Applications seen so far. They are not removed when their results finish, as the closing
    // records need them too.
    std::set<const App*> active;
    // Points into results, which must not grow or be reordered from here on.
    const Result* last_finished = nullptr;
    header(out, pid, shape.cycles);
    for (int c = 1; c <= shape.cycles; ++c) {
        const int t = base + c * 60;
        if (c == restart_at) header(out, pid + 1, shape.cycles);
        out += fmt("04:%02d:%02d (%d): cycle%d\n", (c / 60) % 60, c % 60, pid, c);
        // A restarted process describes its host again.
        if (c == 1 || c == restart_at) {
            out += fmt("hostid;%d\np_model;%s;%d;%d\n", shape.host_id, model.c_str(), cores / 2, cores);
            out += "edd;PCI\\VEN_10DE&DEV_1B80;NVIDIA GeForce GTX 1080\n";
            if (shape.host_id % 2 == 0) out += gpu;
        }
        // Killed after a finish group, before its cache was saved: the
        // restarted process writes the group again.
        if (c == restart_at && last_finished) finish_group(out, *last_finished, t);
        for (const Result& r : results) {
            if (r.first == c) {
                out += fmt("%d;delai;%s;%s|%s;;%d;%d\n", t, r.app->project, r.app->app, r.app->friendly, t - 600,
                           t + r.deadline_after);
                out += fmt("%d;resources;%s;%s;%s\n", t, r.name.c_str(), r.rv.c_str(), r.resources.c_str());
                if (shape.version_records) {
                    out += fmt("%d;version;%s;%d\n", t, r.name.c_str(), r.version_num);
                    // For the third application this is 1800 seconds at kFlops, 5.4e12 operations;
                    // the bound written after it is ten times that.
                    const double est = 600.0 * (1 + static_cast<double>(r.app - kApps)) * kFlops;
                    out += fmt("%d;limits;%s;%f;%f;%f;%f;%f\n", t, r.name.c_str(), est, est * 10, 536870912.0,
                               1073741824.0, kFlops);
                }
                if (active.insert(r.app).second) {
                    out += fmt("%d;active_project;%s;%s;8;2400;%d\n", t, r.app->project, model.c_str(),
                               shape.host_id + 7);
                    out += fmt("projet;%s;%s\n", r.app->url, r.app->project);
                }
            }
            // Tested after the start, so a result of a single cycle gets its opening records
            // before its finish group.
            if (r.last == c) {
                finish_group(out, r, t);
                last_finished = &r;
            }
        }
    }
    const int end = base + shape.cycles * 60;
    // Going through the table keeps its order and leaves out the task's own application, which is
    // in active but not in kApps.
    for (const App& a : kApps)
        if (active.count(&a)) out += fmt("%d;New_wu;%s;%s|%s;%u\n", end + 5, a.project, a.app, a.friendly, 1 + rng.next(4));
    for (const App& a : kApps)
        if (active.count(&a)) out += fmt("%d;Dl_app;%s;%s|%s;%d.000000;\n", end, a.project, a.app, a.friendly, 143496);
    // Counts the cycles up to the end of the run: a result begun in cycle 40 of 100 has 61.
    for (const Result& r : results)
        if (r.last > shape.cycles)
            out += fmt("%d;run;%s;%s;%d;%s\n", end, r.name.c_str(), r.rv.c_str(), shape.cycles - r.first + 1,
                       r.resources.c_str());
    // A second pass, so that these lines follow all the run records.
    for (const Result& r : results)
        if (r.last > shape.cycles) out += "Activetask\t" + r.rv + ";" + r.resources + "\n";
    return out;
}
