// What the task knows of the host it runs on, established once per process.
#pragma once

#include <cstdint>
#include <string>

struct HostDescription {
    int32_t hostid = 0;        // the host's id at the project
    std::string p_model;       // processor model; empty until established
    int32_t p_ncpus = 0;       // processors the client counts
    int32_t system_ncpus = 0;  // processors the operating system reports

    bool established() const { return hostid != 0 && !p_model.empty(); }
};
