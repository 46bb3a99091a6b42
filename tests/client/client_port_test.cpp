// The client's GUI RPC port from its command line, as the client itself
// reads it (BOINC 7.20's cs_cmdline.cpp), and the fall-back to its default.
#include "client/client_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process_command_line.h"

namespace {

struct PortCase {
    const char* what;
    std::vector<std::string> args;
    int port;  // 0: none set, the client's default applies
};

}  // namespace

TEST(ClientPort, CommandLineFormsAsTheClientReadsThem) {
    const std::vector<PortCase> cases = {
        {"double dash", {"boinc", "--dir", "/d", "--gui_rpc_port", "31417"}, 31417},
        {"single dash", {"boinc", "-gui_rpc_port", "4000"}, 4000},
        {"among others", {"boinc", "--allow_multiple_clients", "--gui_rpc_port", "31500", "--daemon"}, 31500},
        {"the last one wins", {"boinc", "--gui_rpc_port", "1000", "--gui_rpc_port", "2000"}, 2000},
        {"atoi's reading", {"boinc", "--gui_rpc_port", " 31418xyz"}, 31418},
        {"no option", {"boinc", "--dir", "/d"}, 0},
        {"only the program", {"boinc"}, 0},
        {"empty", {}, 0},
        {"'=' form: not the client's", {"boinc", "--gui_rpc_port=31417"}, 0},
        {"option last, no value", {"boinc", "--gui_rpc_port"}, 0},
        {"not a number", {"boinc", "--gui_rpc_port", "abc"}, 0},
        {"zero", {"boinc", "--gui_rpc_port", "0"}, 0},
        {"negative", {"boinc", "--gui_rpc_port", "-5"}, 0},
        {"beyond 16 bits", {"boinc", "--gui_rpc_port", "70000"}, 0},
        {"beyond any integer", {"boinc", "--gui_rpc_port", "99999999999999999999999"}, 0},
        {"program name is not an option", {"--gui_rpc_port", "31417"}, 0},
        {"the value is taken as a value", {"boinc", "--gui_rpc_port", "--gui_rpc_port", "5"}, 0},
        {"other spellings", {"boinc", "--GUI_RPC_PORT", "5", "---gui_rpc_port", "6", "--gui_rpc_port5"}, 0},
    };
    for (const PortCase& c : cases) EXPECT_EQ(gui_rpc_port_of(c.args), c.port) << c.what;
}

TEST(ClientPort, NoReadableClientFallsBackToTheDefault) {
    ClientPort none = client_gui_rpc_port(0);  // no client named in the init data
    EXPECT_EQ(none.port, kDefaultGuiRpcPort);
    EXPECT_NE(none.origin.find("aucun client"), std::string::npos) << none.origin;
    ClientPort gone = client_gui_rpc_port(0x7ffffff0);  // beyond any process id in use
    EXPECT_EQ(gone.port, kDefaultGuiRpcPort);
    EXPECT_NE(gone.origin.find("illisible"), std::string::npos) << gone.origin;
}

TEST(ClientPort, ReadsARunningProcessCommandLine) {
    // This test program's own command line names no port.
    ClientPort own = client_gui_rpc_port(platform::current_process_id());
    EXPECT_EQ(own.port, kDefaultGuiRpcPort);
    EXPECT_EQ(own.origin, "defaut");
}
