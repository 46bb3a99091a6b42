/*
 * Turns the collected figures into the printed tables and the verdicts on the targets.
 * print_report first drops the sizes without task figures, then prints the scale tables, the
 * default run and the targets from what is left. report_rows is the one list behind the size
 * table, the peer ratios and the growth target, so a row added there appears in each of them as
 * its RowKind allows. Figures are looked up by name in the maps the task children filled; a
 * missing one reads as 0 and is mostly shown as "-". print_comparison stands apart and sets this
 * build against another one.
 */
#include "report.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace bench {

namespace {

// Short times keep two decimals so that they do not round away: 0.0123 s prints as "12.30 ms",
// while 0.25 s prints as "250 ms".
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

// A third decimal is added below 0.1, where two would leave too little of the ratio: 0.0456 prints
// as "0.046" and 1.234 as "1.23".
std::string factor(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value < 0.1 ? "%.3f" : "%.2f", value);
    return text;
}

// A figure that was not reported comes back as 0, so callers cannot tell it from a measured zero.
double figure(const ScaleFigures& f, const char* name) {
    auto found = f.task.find(name);
    return found == f.task.end() ? 0.0 : found->second;
}

// The kind decides three things about a row: whether it prints as time or as MiB, whether it is
// divided by the peer's cost, and whether the growth target applies to it.
enum class RowKind {
    task_cpu,    // the task's CPU: growth target, ratio to the peer
    task_bytes,  // the task's bytes: growth target
    other_cpu,   // shown for comparison only
    other_bytes,
};

// `value` must return seconds for the CPU kinds and bytes for the byte kinds, since the printing
// code converts from those units.
struct Row {
    const char* label;
    std::function<double(const ScaleFigures&)> value;
    RowKind kind;
};

std::vector<Row> report_rows() {
    // The inner lambda keeps only the pointer to the name, which is enough because the names
    // passed in are string literals.
    auto task = [](const char* name) { return [name](const ScaleFigures& f) { return figure(f, name); }; };
    return {
        {"first-sight cycle", task("first_sight"), RowKind::task_cpu},
        {"steady cycle", task("steady"), RowKind::task_cpu},
        {"finish sweep", task("finish_sweep"), RowKind::task_cpu},
        {"sweep, all uploading", task("uploading_sweep"), RowKind::task_cpu},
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

// Growth columns sit between neighbouring sizes, so they start at index 1: sizes 100, 1000 and
// 10000 get three size columns and two growth columns. The widths of 32 and 12 must match those of
// the rows printed below it.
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
            // The temporary string lives until the printf call has finished, so its c_str() is
            // still valid while it is printed.
            std::printf(" %12s", v <= 0 ? "-" : (is_bytes(row.kind) ? mib(v) : ms(v)).c_str());
        }
        // Growth is the later size over the earlier one: 2 ms at N=100 and 18 ms at N=1000 print
        // as "9.00x". It needs both values, so a figure missing on either side gives "-".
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
        // Byte rows have no counterpart in the peer's CPU time, and the peer's own rows would only
        // be compared with themselves.
        if (row.kind != RowKind::task_cpu) continue;
        for (int peer = 0; peer < 2; ++peer) {
            std::string label = std::string(row.label) + (peer == 0 ? " / get_tasks" : " / get_state");
            std::printf("%-32s", label.c_str());
            for (const ScaleFigures* f : ok) {
                double p = peer == 0 ? f->get_tasks : f->get_state;
                double v = row.value(*f);
                // Below 1 the task costs less CPU than the peer's command: 5 ms against 20 ms
                // prints "0.25". Without a usable peer the column shows "-".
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
    // The first sight is held against both peer commands together. The 0.0 returned without a peer
    // prints as "-".
    ratio_line("first sight / (state + tasks)", [](const ScaleFigures& f) {
        return f.peer_ok ? figure(f, "first_sight") / (f.get_tasks + f.get_state) : 0.0;
    });
    ratio_line("peak RSS / get_state peak RSS", [](const ScaleFigures& f) {
        // Both peaks are in KiB, so they divide directly; the two ratios after this one are
        // against a size in bytes, which is why the peak is multiplied by 1024 there.
        return f.get_state_rss > 0 ? figure(f, "peak_rss_kib") / f.get_state_rss : 0.0;
    });
    ratio_line("peak RSS / client_state.xml",
               [](const ScaleFigures& f) { return figure(f, "peak_rss_kib") * 1024 / f.state_bytes; });
    ratio_line("cache file / client_state.xml",
               [](const ScaleFigures& f) { return figure(f, "cache_bytes") / f.state_bytes; });

    std::printf("\nPhases of the cycles (CPU, least of each; faults: fresh pages touched):\n");
    print_sizes_header(ok, false);
    // The keys are glued together from the two lists, as in "first_sight_rpc", and have to match
    // the names the child reports. A key that is not found prints as a zero here, not as "-".
    for (const char* cycle : {"first_sight", "steady", "uploading", "finish"}) {
        for (const char* phase : {"_rpc", "_walk", "_sweep", "_save", "_faults"}) {
            const std::string key = std::string(cycle) + phase;
            std::printf("  %-30s", key.c_str());
            for (const ScaleFigures* f : ok) {
                // Faults are a plain count, so they must not go through the conversion to
                // milliseconds.
                if (std::strcmp(phase, "_faults") == 0) {
                    std::printf(" %12.0f", figure(*f, key.c_str()));
                } else {
                    std::printf(" %12s", ms(figure(*f, key.c_str())).c_str());
                }
            }
            std::printf("\n");
        }
    }

    // Each check is reported as the figure 1, and a missing one reads as 0, so a child that left
    // it out turns the answer to "NO". The RPC route's checks join in only for sizes where that
    // route reported.
    bool sane = true;
    for (const ScaleFigures* f : ok) {
        sane = sane && figure(*f, "all_seen") == 1 && figure(*f, "all_waited") == 1 && figure(*f, "all_finished") == 1;
        if (f->task.count("rpc_all_seen") != 0)
            sane = sane && figure(*f, "rpc_all_seen") == 1 && figure(*f, "rpc_all_finished") == 1;
    }
    std::printf("\nEvery result seen at first sight, kept while uploading and settled by the sweep: %s\n",
                sane ? "yes" : "NO");
}

void print_targets(const std::vector<const ScaleFigures*>& ok, const DefaultFigures* run) {
    std::printf("\nTargets:\n");
    // Growth needs a pair of sizes, so with a single one this target is not printed at all.
    if (ok.size() > 1) {
        std::string over;
        for (const Row& row : report_rows()) {
            if (row.kind != RowKind::task_cpu && row.kind != RowKind::task_bytes) continue;
            for (size_t i = 1; i < ok.size(); ++i) {
                double a = row.value(*ok[i - 1]), b = row.value(*ok[i]);
                // The limit scales with the step between the sizes and allows 1.2 times linear
                // growth: 1000 to 10000 gives 12, and 1000 to 3000 gives 3.6.
                double limit = 12.0 * ok[i]->n / ok[i - 1]->n / 10.0;
                // A row without a figure at the smaller size is passed over, which also avoids
                // dividing by zero.
                if (a > 0 && b / a > limit) {
                    over += std::string(over.empty() ? "" : ", ") + row.label + " " + std::to_string(ok[i - 1]->n) +
                            "->" + std::to_string(ok[i]->n) + " " + factor(b / a) + "x";
                }
            }
        }
        std::printf("  growth N -> 10N at most 12x for every task row: %s%s\n",
                    over.empty() ? "met" : "MISSED: ", over.c_str());
    }
    for (const ScaleFigures* f : ok) {
        // The remaining size targets are defined for 10,000 results only, so a run without that
        // size prints none of them.
        if (f->n != 10000) continue;
        if (f->peer_ok) {
            std::printf("  steady cycle < boinccmd --get_tasks at 10,000: %s (%s vs %s)\n",
                        figure(*f, "steady") < f->get_tasks ? "met" : "MISSED", ms(figure(*f, "steady")).c_str(),
                        ms(f->get_tasks).c_str());
            std::printf("  first sight < get_state + get_tasks at 10,000: %s (%s vs %s)\n",
                        figure(*f, "first_sight") < f->get_state + f->get_tasks ? "met" : "MISSED",
                        ms(figure(*f, "first_sight")).c_str(), ms(f->get_state + f->get_tasks).c_str());
        }
        // Three times the state file plus a fixed 16 MiB: a state file of 10 MiB allows a peak of
        // 46 MiB.
        double limit = 3 * f->state_bytes + 16 * 1048576.0;
        std::printf("  peak RSS < 3 x client_state.xml + 16 MB at 10,000: %s (%s vs %s)\n",
                    figure(*f, "peak_rss_kib") * 1024 < limit ? "met" : "MISSED",
                    mib(figure(*f, "peak_rss_kib") * 1024).c_str(), mib(limit).c_str());
    }
    if (run != nullptr && !run->task.empty()) {
        const auto& t = run->task;
        // CPU seconds over the injected seconds of the run, as a percentage: 0.9 s over 3600 s is
        // 0.025%, which meets the target.
        double share = t.at("total_cpu") / t.at("run_seconds") * 100.0;
        std::printf("  default run under 0.05%% of one core: %s (%.4f%%)\n", share < 0.05 ? "met" : "MISSED", share);
    }
}

void print_default_run(const DefaultFigures& run) {
    // at() throws on a missing name, so a run that brought back no figures has to leave here.
    if (run.task.empty()) return;
    const auto& t = run.task;
    std::printf(
        "\nDefault run: %.0f cycles over %.0f s of injected time, ~50 results, 4 executing, "
        "%d finished, %d arrived (least of the rounds)\n",
        t.at("cycles"), t.at("run_seconds"), run.finished, run.arrived);
    std::printf("  CPU: total %s, first cycle %s, median cycle %s, busiest cycle %s, closing %s; peak RSS %s\n",
                ms(t.at("total_cpu")).c_str(), ms(t.at("first_cycle_cpu")).c_str(),
                ms(t.at("median_cycle_cpu")).c_str(), ms(t.at("max_cycle_cpu")).c_str(),
                ms(t.at("closing_cpu")).c_str(), mib(t.at("peak_rss_kib") * 1024).c_str());
    std::printf("  average share of one core over the run: %.4f%%\n", t.at("total_cpu") / t.at("run_seconds") * 100.0);
}

}  // namespace

// The pointers refer into `sizes`, which must stay unchanged while the report prints. The targets
// are printed even when no size is left, as the default run has one of its own.
void print_report(const std::vector<ScaleFigures>& sizes, const DefaultFigures* run) {
    std::vector<const ScaleFigures*> ok;
    for (const ScaleFigures& f : sizes) {
        if (!f.task.empty()) ok.push_back(&f);
    }
    if (!ok.empty()) print_scale_report(ok);
    if (run != nullptr) print_default_run(*run);
    print_targets(ok, run);
}

void print_comparison(const std::vector<ScaleFigures>& sizes, const std::string& other) {
    std::printf("\nThis build (A) and %s (B), task CPU per cycle, least of the rounds:\n", other.c_str());
    std::printf("  %8s  %-18s %10s %10s %7s\n", "results", "cycle", "A", "B", "B / A");
    bool within = true, measured = false;
    for (const ScaleFigures& f : sizes) {
        for (const char* cycle : {"first_sight", "steady"}) {
            auto a = f.task.find(cycle), b = f.compared.find(cycle);
            // A cycle that either build lacks is skipped, and so is a zero for A, which could not
            // be divided by.
            if (a == f.task.end() || b == f.compared.end() || a->second <= 0) continue;
            const double ratio = b->second / a->second;
            measured = true;
            // One cycle above 1.10 at any size is enough to miss the target: 10 ms against 10.8 ms
            // is 1.08 and passes, 11.5 ms does not. A faster B passes as well.
            within = within && ratio <= 1.10;
            std::printf("  %8d  %-18s %10s %10s %7s\n", f.n, cycle, ms(a->second).c_str(), ms(b->second).c_str(),
                        factor(ratio).c_str());
        }
    }
    // `within` starts out true, so without the separate `measured` flag a comparison that found no
    // pair would be printed as met.
    std::printf("  B within 10%% of A: %s\n", !measured ? "NOT MEASURED" : within ? "met" : "MISSED");
}

}  // namespace bench
