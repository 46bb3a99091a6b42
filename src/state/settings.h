// The command-line settings, filled once at start-up and read everywhere.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
    int32_t rpc_port = 31416;       // GUI RPC port of the local client
    bool rpc_port_given = false;    // "-p": else the client's own port is looked up
    int32_t cycle_seconds = 60;     // length of one sampling cycle
    int32_t cycle_count = 180;      // cycles to run; the end-of-run check may raise it
    double credit_per_cycle = 7.0;  // announced in the Credit_cycle header only
    std::string data_dir;           // the BOINC data directory
    bool test_mode = false;         // "-t": standalone run against a given data directory
};
