#include "client/client_port.h"

#include <cerrno>
#include <cstdlib>

#include "platform/process_command_line.h"

namespace {

// atoi's reading (leading blanks, a sign, digits up to the first other
// character), without its undefined overflow.
long leading_number(const std::string& text) {
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

}  // namespace

int gui_rpc_port_of(const std::vector<std::string>& args) {
    long port = 0;
    // The client's own loop: from its first argument; an option that ends
    // the command line has no value (the client then only prints its usage).
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--gui_rpc_port" && args[i] != "-gui_rpc_port") continue;
        if (i + 1 == args.size()) break;
        port = leading_number(args[++i]);
    }
    return port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

ClientPort client_gui_rpc_port(int client_pid) {
    ClientPort found;
    if (client_pid <= 0) {  // started by hand: no init data
        found.origin = "defaut (aucun client nomme)";
        return found;
    }
    std::vector<std::string> args;
    if (!platform::process_command_line(client_pid, args)) {
        found.origin = "defaut (ligne de commande du client illisible)";
        return found;
    }
    int port = gui_rpc_port_of(args);
    if (port == 0) {
        found.origin = "defaut";
        return found;
    }
    found.port = port;
    found.origin = "ligne de commande du client";
    return found;
}
