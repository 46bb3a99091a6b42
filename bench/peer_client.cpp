/*
 * Runs a real BOINC client as a child process for the life of a PeerClient object and puts
 * questions to it. The constructor forks the client and polls it until it answers over GUI RPC, so
 * ready() has to be checked before the figures mean anything. After that result_count asks through
 * the RPC library, while boinccmd runs the command-line tool through run_command to get its CPU
 * and memory. The destructor stops the client and waits for it, so the data directory must outlive
 * the object.
 */
#include "peer_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gui_rpc_client.h"

namespace bench {

namespace {

const char kBoinc[] = "/usr/bin/boinc";
const char kBoinccmd[] = "/usr/bin/boinccmd";

// A connection alone is not enough: the version exchange shows that the client is already handling
// requests.
bool answers(int port) {
    RPC_CLIENT rpc;
    VERSION_INFO version;
    bool ok = rpc.init("127.0.0.1", port) == 0 && rpc.exchange_versions("bench", version) == 0;
    rpc.close();
    return ok;
}

// Polls every 50 ms instead of blocking, so that a client that will not stop cannot hang the
// benchmark. True means the child has been collected and its pid must not be signalled again.
bool reaped_within(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

bool peer_available() { return ::access(kBoinc, X_OK) == 0 && ::access(kBoinccmd, X_OK) == 0; }

PeerClient::PeerClient(const std::string& data_dir, int port) : data_dir_(data_dir), port_(port) {
    std::ofstream(data_dir_ + "/gui_rpc_auth.cfg").flush();  // empty: no password
    const std::string log = data_dir_ + "/client.log";
    const std::string port_text = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ == 0) {
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        // Sends standard error to the same log, since the client inherits both streams across
        // exec.
        if (out != nullptr) ::dup2(::fileno(stdout), 2);
        ::execl(kBoinc, "boinc", "--dir", data_dir_.c_str(), "--gui_rpc_port", port_text.c_str(),
                "--skip_cpu_benchmarks", "--no_gpus", "--no_info_fetch", "--suppress_net_info",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // waitpid returns 0 only while the child is still running, so a client that exits early ends
    // the wait at once. In that case, or after 120 seconds without an answer, ready_ stays false.
    while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (answers(port_)) {
            ready_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

PeerClient::~PeerClient() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal, so the guard has to come first.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // The client gets 30 seconds to shut down in order after SIGTERM before it is killed outright.
    if (!reaped_within(pid_, std::chrono::seconds(30))) {
        ::kill(pid_, SIGKILL);
        reaped_within(pid_, std::chrono::seconds(5));
    }
}

int PeerClient::result_count() const {
    RPC_CLIENT rpc;
    RESULTS results;
    // -1 means the client could not be asked, which keeps it apart from a client that holds 0
    // results.
    int count = -1;
    if (rpc.init("127.0.0.1", port_) == 0 && rpc.get_results(results, false) == 0) {
        count = static_cast<int>(results.results.size());
    }
    rpc.close();
    return count;
}

ChildUsage PeerClient::boinccmd(const std::string& command) const {
    return run_command({kBoinccmd, "--host", "127.0.0.1:" + std::to_string(port_), command}, data_dir_,
                       data_dir_ + "/boinccmd.log");
}

}  // namespace bench
