// What the benchmark measures with, and how it runs the processes it
// measures: CPU time of the calling thread, peak resident memory, child
// processes whose CPU and peak memory come from wait4, and the line
// protocol between the benchmark and the task process it drives.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// CPU time of the calling thread, seconds (CLOCK_THREAD_CPUTIME_ID).
double thread_cpu_seconds();
// Minor page faults of the calling thread so far: fresh memory touched.
long minor_faults();
// Peak resident memory of this program so far, KiB (since its exec).
long peak_rss_kib();

struct ChildUsage {
    double cpu_seconds = 0.0;  // user + system, from wait4
    long max_rss_kib = 0;
    int exit_status = -1;                   // -1 when it did not exit normally
    std::map<std::string, double> figures;  // reported by a task child
};

// Runs `argv` in `cwd` with standard output to /dev/null and standard
// error to `log`; its CPU and peak memory come from wait4.
ChildUsage run_command(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log);
// The other end of run_command ("--measure <command...>"): runs the command
// and prints "usage <cpu seconds> <peak KiB> <exit status>".
int measure_command(int argc, char** argv);

// Runs a task child (this program with child arguments) in `cwd`. The
// child asks for changes of scene with lines "ask <text>", which `serve`
// carries out before the child is told "ok"; it reports "figure <name>
// <value>" lines. Standard error goes to `log`.
ChildUsage run_task_child(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
                          const std::function<void(const std::string&)>& serve);

// The child's end of that protocol, on its standard input and output.
void ask_parent(const std::string& request);
void report_figure(const std::string& name, double value);

// Median of a list of figures (the list is reordered).
double median(std::vector<double> values);
// The least of a list of figures: on a shared machine CPU time only ever
// grows with the load of others, so the least run is the truest.
double least(const std::vector<double>& values);

}  // namespace bench
