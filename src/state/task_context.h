// The task context: everything the phases of a run share, held in one
// object that is passed to the code that uses it. Tests build one, run a
// phase and look at the result. Only the sampling thread touches it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app_ipc.h"
#include "platform/clock.h"
#include "state/host_description.h"
#include "state/output_file.h"
#include "state/run_counters.h"
#include "state/settings.h"
#include "state/tables.h"

// Working lists of one process that are never saved.
struct RunLists {
    std::map<std::string, std::string> resources;   // run_key -> resources text
    std::vector<std::string> activetask;            // executing results of the latest walk
    double running_cpu_sum = 0.0;                   // S: processors claimed in the latest walk
    double correction_factor = 1.0;                 // this cycle's weight for Run
    std::map<std::string, std::string> pending_upload;  // result -> size_text of its outputs
    std::vector<std::string> scratch;               // names collected during a sweep or prune
    std::string slot_text;                          // slot of the executing result being sampled
};

struct TaskContext {
    Settings settings;
    RunCounters counters;
    int32_t loop_time = 0;  // the loop's "now", set by the sampling loop only
    Tables tables;
    RunLists lists;
    HostDescription host;
    APP_INIT_DATA init_data;  // left empty in test mode

    std::string out_path;         // physical name of "out"
    std::string checkpoint_path;  // physical name of "checkpoint"
    std::string cache_path;       // "cache", or the project directory's cache file
    OutputFile output;

    platform::Clock* clock = &platform::system_clock();

    // Whether the client answering is the one that started the task: known
    // from its first answer in each process; needs no asking in test mode or
    // without init data (nothing to compare with).
    bool own_client_confirmed = false;
    bool other_client_answered = false;  // the run ended there, observing nothing

    // The current time as the task's 32-bit seconds.
    int32_t now() const { return static_cast<int32_t>(clock->now()); }
};
