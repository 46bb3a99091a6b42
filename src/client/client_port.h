// The GUI RPC port of the client that started the task. BOINC's client
// takes its port from its command line alone (7.20 reads no port from
// cc_config.xml), so the task reads that command line and otherwise uses
// the client's own default.
#pragma once

#include <string>
#include <vector>

constexpr int kDefaultGuiRpcPort = 31416;

// The port a client started with `args` (its program name first) listens
// on as the client reads them: "-gui_rpc_port N" or "--gui_rpc_port N",
// the last one winning, N read as atoi reads it; 0 when none sets a usable
// port (absent, no value, not a number, 0, out of range), which the client
// takes as its default.
int gui_rpc_port_of(const std::vector<std::string>& args);

struct ClientPort {
    int port = kDefaultGuiRpcPort;
    std::string origin;  // where it came from, for the start-up message
};

// The port of the client process `client_pid`: from its command line, or
// the default when that names none or cannot be read.
ClientPort client_gui_rpc_port(int client_pid);
