// A small BOINC application for the end-to-end runs: it stands in for the
// science applications the task observes. It works (CPU and memory) for a
// given number of seconds, checkpoints every second, resumes from its
// checkpoint after a restart, and finishes. Its output file, of a known
// size, is in place from the first checkpoint on, so that the task's
// output watch sees it for as long as the result runs.
//
// Command line: --seconds S --megabytes M --output-kib K [--crash-after C]
// (with --crash-after, it crashes on a segmentation fault after C seconds
// of work, as a faulty science application does)

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boinc_api.h"
#include "filesys.h"

namespace {

struct WorkOrder {
    double seconds = 10;
    int megabytes = 16;
    int output_kib = 8;
    double crash_after = -1;  // seconds of work; -1: never
};

WorkOrder parse_order(int argc, char** argv) {
    WorkOrder order;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds")) order.seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--megabytes")) order.megabytes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--output-kib")) order.output_kib = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--crash-after")) order.crash_after = std::atof(argv[++i]);
    }
    return order;
}

std::string resolved(const char* logical_name) {
    std::string physical;
    boinc_resolve_filename_s(logical_name, physical);
    return physical;
}

// Seconds of work done so far, kept in the slot directory.
double load_progress(const std::string& path) {
    double done = 0;
    if (std::FILE* f = boinc_fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &done) != 1) done = 0;
        std::fclose(f);
    }
    return done;
}

void save_progress(const std::string& path, double done) {
    std::string temp = path + ".tmp";
    if (std::FILE* f = boinc_fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%f\n", done);
        std::fclose(f);
        boinc_rename(temp.c_str(), path.c_str());
    }
}

// Burns CPU for about a quarter of a second and touches the memory, so
// the client sees both.
double work_slice(std::vector<unsigned char>& memory, double accumulator) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    size_t page = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 20000; ++i) accumulator = accumulator * 1.0000001 + 1e-9;
        if (!memory.empty()) {
            memory[page] = static_cast<unsigned char>(memory[page] + 1);
            page = (page + 4096) % memory.size();
        }
    }
    return accumulator;
}

// The output file, exactly output_kib KiB, put in place by a rename so that
// whoever sizes it never sees it half written. Binary: on Windows a text
// file would grow a CR per line.
bool write_output(const std::string& path, int output_kib) {
    std::string temp = "out.tmp";
    std::FILE* out = boinc_fopen(temp.c_str(), "wb");
    if (!out) return false;
    std::string line(63, 'x');
    for (int i = 0; i < output_kib * 16; ++i) std::fprintf(out, "%s\n", line.c_str());
    if (std::fclose(out) != 0) return false;
    return boinc_rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = boinc_init();
    if (status) {
        std::fprintf(stderr, "boinc_init returned %d\n", status);
        return status;
    }
    WorkOrder order = parse_order(argc, argv);
    std::string progress_path = resolved("progress");
    std::string out_path = resolved("out");

    std::vector<unsigned char> memory(static_cast<size_t>(order.megabytes) << 20, 1);
    double done = load_progress(progress_path);
    double accumulator = 1;
    auto last = std::chrono::steady_clock::now();
    double since_checkpoint = 0;
    while (done < order.seconds) {
        accumulator = work_slice(memory, accumulator);
        auto now = std::chrono::steady_clock::now();
        // A long gap means the process was stopped; it did no work then.
        double step = std::chrono::duration<double>(now - last).count();
        last = now;
        if (step > 0.5) step = 0.25;
        done += step;
        since_checkpoint += step;
        boinc_fraction_done(done < order.seconds ? done / order.seconds : 1.0);
        if (order.crash_after >= 0 && done >= order.crash_after) {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (since_checkpoint >= 1.0 && boinc_time_to_checkpoint()) {
            if (!boinc_file_exists(out_path.c_str())) write_output(out_path, order.output_kib);
            save_progress(progress_path, done);
            boinc_checkpoint_completed();
            since_checkpoint = 0;
        }
    }

    if (!write_output(out_path, order.output_kib)) {
        std::fprintf(stderr, "cannot write output %s\n", out_path.c_str());
        boinc_finish(1);
    }
    std::fprintf(stderr, "work done: %g\n", accumulator);
    boinc_finish(0);
}
