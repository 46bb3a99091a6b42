/*
 * Answers GUI RPC requests on a loopback port from one background thread, one connection at a
 * time, with bodies the test has stored by request name. Setters and queries run on the caller's
 * thread and share the replies, the request log and the mode with the server thread under mutex_,
 * which is released before socket work. The listener and the held connections are handled by the
 * server thread alone while it runs. A datagram socket connected to itself breaks into its polls,
 * so a mode change or the destructor need not wait for traffic.
 */
#include "support/fake_client.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/test_sockets.h"

namespace {

// Ends a message in both directions: read_request collects bytes until it arrives and wrap_reply
// appends it, as no length is sent.
const char kEnd = '\003';
const int kRequestWaitMs = 5000;  // a peer that connects and never asks is dropped

std::string wrap_reply(const std::string& body) {
    return "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n" + kEnd;
}

// Takes the first tag name after the envelope, so "<boinc_gui_rpc_request>\n<get_state/>" gives
// "get_state". Without an envelope the first tag of the text is used, and without a tag the name
// is empty.
std::string request_name(const std::string& request) {
    const std::string open = "<boinc_gui_rpc_request>";
    size_t at = request.find(open);
    at = request.find('<', at == std::string::npos ? 0 : at + open.size());
    if (at == std::string::npos) return std::string();
    size_t end = request.find_first_of(" \t\r\n/>", at + 1);
    return request.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Both spellings of true count; any other request, "<active_only>0" included, gets the full list.
bool asks_active_only(const std::string& request) {
    return request.find("<active_only>1") != std::string::npos ||
           request.find("<active_only/>") != std::string::npos;
}

std::string version_reply(int major, int minor, int release) {
    // RPC_CLIENT reads this element line by line: one tag per line.
    return "<server_version>\n<major>" + std::to_string(major) + "</major>\n<minor>" + std::to_string(minor) +
           "</minor>\n<release>" + std::to_string(release) + "</release>\n</server_version>\n";
}

std::string cc_status_reply(int reason) {
    return "<cc_status>\n<network_status>0</network_status>\n<task_suspend_reason>0</task_suspend_reason>\n"
           "<task_mode>2</task_mode>\n<network_suspend_reason>" +
           std::to_string(reason) + "</network_suspend_reason>\n<network_mode>2</network_mode>\n</cc_status>\n";
}

const char kDefaultHostInfo[] =
    "<host_info>\n<timezone>0</timezone>\n<domain_name>fakehost</domain_name>\n<p_ncpus>4</p_ncpus>\n"
    "<p_vendor>GenuineIntel</p_vendor>\n<p_model>Fake CPU</p_model>\n<os_name>Linux</os_name>\n"
    "<coprocs>\n</coprocs>\n</host_info>\n";

}  // namespace

FakeClient::FakeClient() {
    set_version(7, 20, 5);
    set_network_suspend_reason(0);
    set_host_info(kDefaultHostInfo);
    set_state(std::string());
    test_sockets::start();
    // Both sockets are open before the thread starts and before the constructor returns, so serve
    // can poll at once and port() already has its final value.
    if (!open_wake_socket() || !open_listener()) throw std::runtime_error("fake client: cannot listen");
    thread_ = std::thread(&FakeClient::serve, this);
}

FakeClient::~FakeClient() {
    // The flag is set before the wake-up, so the thread finds it when its poll returns. The
    // sockets are closed only after the join, because until then the thread may be using them.
    stopping_ = true;
    wake();
    thread_.join();
    for (int fd : held_) test_sockets::close_socket(fd);
    close_listener();
    test_sockets::close_socket(wake_socket_);
}

void FakeClient::set_version(int major, int minor, int release) {
    set_reply("exchange_versions", version_reply(major, minor, release));
}

void FakeClient::set_network_suspend_reason(int reason) { set_reply("get_cc_status", cc_status_reply(reason)); }

void FakeClient::set_cc_status(const std::string& element) { set_reply("get_cc_status", element); }

void FakeClient::set_host_info(const std::string& element) { set_reply("get_host_info", element); }

void FakeClient::set_active_results(const std::string& elements) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_results_ = elements;
}

void FakeClient::set_all_results(const std::string& elements) {
    std::lock_guard<std::mutex> lock(mutex_);
    all_results_ = elements;
}

void FakeClient::set_results(const std::string& elements) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_results_ = all_results_ = elements;
}

void FakeClient::set_state(const std::string& children) {
    set_reply("get_state", "<client_state>\n" + children + "</client_state>\n");
}

void FakeClient::set_state(const std::vector<client_xml::ProjectState>& projects) {
    set_state(client_xml::state_body(projects));
}

void FakeClient::set_reply(const std::string& name, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[name] = body;
}

void FakeClient::set_mode(Mode mode) {
    std::unique_lock<std::mutex> lock(mutex_);
    mode_ = mode;
    // Each call takes a number and waits until the applied count reaches it. Wake-ups may merge:
    // calls 3 and 4 can both be released by one apply_mode that records 4. Calling this on the
    // server thread would wait forever, since that thread does the applying.
    unsigned wanted = ++mode_requested_;
    lock.unlock();
    wake();
    lock.lock();
    mode_applied_.wait(lock, [&] { return mode_applied_count_ >= wanted; });
}

void FakeClient::set_reply_pace(size_t chunk_bytes, int pause_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero chunk bytes, the default, means that the whole reply goes out as one piece.
    chunk_bytes_ = chunk_bytes;
    pause_ms_ = pause_ms;
}

std::vector<std::string> FakeClient::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_names_;
}

std::vector<std::string> FakeClient::request_texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_texts_;
}

void FakeClient::clear_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    request_names_.clear();
    request_texts_.clear();
}

int FakeClient::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

namespace {

// A socket bound to the loopback address at `port` (0: any free port),
// its port in `port`; -1 when it cannot be had.
int bound_socket(int type, int& port) {
    int fd = static_cast<int>(::socket(AF_INET, type, 0));
    if (fd < 0) return -1;
    // Lets open_listener bind the same port again after a spell in refuse mode, even while earlier
    // connections on it are still winding down in the system.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof addr;
    // When port 0 was asked for, the system chooses the number during bind, so it has to be read
    // back afterwards.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        test_sockets::close_socket(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// The server thread's wake-up: a datagram socket that sends to itself,
// which poll watches on every platform (a pipe would not do on Windows).
bool FakeClient::open_wake_socket() {
    int port = 0;
    int fd = bound_socket(SOCK_DGRAM, port);
    if (fd < 0) return false;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(static_cast<uint16_t>(port));
    // Connecting the socket to its own address lets wake send without naming a destination.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        test_sockets::close_socket(fd);
        return false;
    }
    // apply_mode reads until nothing is left, which would hang on a blocking socket.
    test_sockets::set_nonblocking(fd);
    wake_socket_ = fd;
    return true;
}

bool FakeClient::open_listener() {
    int port = port_;  // 0 the first time: any free port
    int fd = bound_socket(SOCK_STREAM, port);
    if (fd < 0) return false;
    if (::listen(fd, 16) != 0) {
        test_sockets::close_socket(fd);
        return false;
    }
    // The port is kept after the listener closes, so leaving refuse mode brings the service back
    // where clients already look for it.
    port_ = port;
    listener_ = fd;
    return true;
}

void FakeClient::close_listener() {
    if (listener_ >= 0) test_sockets::close_socket(listener_);
    listener_ = -1;
}

void FakeClient::wake() {
    const char byte = 1;
    test_sockets::send_bytes(wake_socket_, &byte, 1);
}

// Runs on the server thread: brings the listener and the held connections
// in line with the mode, then tells set_mode it is done.
void FakeClient::apply_mode() {
    char drain[64];
    // The wake-ups are drained before the mode is read. A mode set after the read then leaves its
    // own datagram behind and brings another round; draining last could swallow that datagram and
    // leave set_mode waiting.
    while (::recv(wake_socket_, drain, sizeof drain, 0) > 0) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Mode mode = mode_;
    // Read under the same lock as the mode, so the count recorded below stands for the mode that
    // was really put in force.
    unsigned requested = mode_requested_;
    lock.unlock();
    if (mode == Mode::refuse) {
        close_listener();
    } else if (listener_ < 0) {
        open_listener();
    }
    // Connections held from silent mode are closed without an answer as soon as another mode
    // applies.
    if (mode != Mode::silent) {
        for (int fd : held_) test_sockets::close_socket(fd);
        held_.clear();
    }
    lock.lock();
    mode_applied_count_ = requested;
    mode_applied_.notify_all();
}

void FakeClient::serve() {
    // Test signals (a SIGALRM timer, say) are for the thread under test.
    test_sockets::block_signals();

    while (!stopping_) {
        pollfd fds[2] = {test_sockets::poll_entry(wake_socket_, POLLIN), test_sockets::poll_entry(listener_, POLLIN)};
        // In refuse mode there is no listener, and only the wake-up socket is polled.
        unsigned count = listener_ >= 0 ? 2 : 1;
        const int ready = test_sockets::poll_sockets(fds, count, -1);
        if (ready < 0) break;
        if (ready == 0) continue;
        // Wake-ups come first and lead back to a new poll, because apply_mode may have closed or
        // reopened the listener and made the second entry stale.
        if (fds[0].revents & POLLIN) {
            apply_mode();
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            int fd = static_cast<int>(::accept(listener_, nullptr, nullptr));
            if (fd < 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
            // Returns only when the connection is closed or held, so further clients wait in the
            // listen queue meanwhile.
            handle_connection(fd);
        }
    }
}

// Waits until `fd` is ready; false when the client is stopping or the wait
// ran out.
bool FakeClient::wait_for(int fd, short events) {
    // The end of the wait is fixed once, so wake-ups do not extend it: after one at 2000 ms, the
    // next poll gets about 3000 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
    while (!stopping_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The wake-up socket is watched here too, otherwise set_mode and the destructor would wait
        // for an idle peer to time out. The connection being served is not in held_, so apply_mode
        // cannot close it under the caller.
        pollfd fds[2] = {test_sockets::poll_entry(fd, events), test_sockets::poll_entry(wake_socket_, POLLIN)};
        int ready = test_sockets::poll_sockets(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) return false;
        // Any event counts, a hang-up or an error too; the recv or send that follows then reports
        // the failure.
        if (ready > 0 && fds[0].revents) return true;
        if (ready > 0 && (fds[1].revents & POLLIN)) apply_mode();
    }
    return false;
}

bool FakeClient::read_request(int fd, std::string& request) {
    request.clear();
    char buffer[4096];
    // A request may arrive in several reads, and the wait starts afresh for each.
    while (request.find(kEnd) == std::string::npos) {
        if (!wait_for(fd, POLLIN)) return false;
        int n = static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
        if (n <= 0) return false;
        request.append(buffer, static_cast<size_t>(n));
    }
    // Whatever came after the terminator goes with it, so a peer has to wait for its reply before
    // it sends the next request.
    request.erase(request.find(kEnd));
    return true;
}

bool FakeClient::send_reply(int fd, const std::string& reply, bool cut) {
    size_t chunk;
    int pause_ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pace is copied once, so a change during a reply counts from the next one.
        chunk = chunk_bytes_ ? chunk_bytes_ : reply.size();
        pause_ms = pause_ms_;
    }
    // A cut reply stops at half its length, rounded down, and the false returned at the end makes
    // handle_connection close the socket.
    size_t total = cut ? reply.size() / 2 : reply.size();
    size_t sent = 0;
    while (sent < total && !stopping_) {
        size_t piece = std::min(chunk, total - sent);
        size_t done = 0;
        // One send may take fewer bytes than offered, so a piece is repeated from where it
        // stopped.
        while (done < piece) {
            if (!wait_for(fd, POLLOUT)) return false;
            int n = test_sockets::send_bytes(fd, reply.data() + sent + done, piece - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        sent += piece;
        // No pause follows the last piece: 1000 bytes in chunks of 400 go out as 400, 400 and 200
        // with two pauses.
        if (pause_ms > 0 && sent < total) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return !cut;
}

std::string FakeClient::reply_body(const std::string& name, const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The two result lists answer only while set_reply has stored nothing under this name.
    if (name == "get_results" && replies_.count(name) == 0) {
        return "<results>\n" + (asks_active_only(request) ? active_results_ : all_results_) + "</results>\n";
    }
    auto found = replies_.find(name);
    if (found != replies_.end()) return found->second;
    // The name comes from the peer, so it is escaped to keep the reply well-formed.
    return "<error>unrecognized op: " + client_xml::escape(name) + "</error>\n";
}

void FakeClient::handle_connection(int fd) {
    std::string request;
    while (!stopping_ && read_request(fd, request)) {
        std::string name = request_name(request);
        Mode mode;
        {
            // The request is logged before its reply is sent, so a test that has its answer also
            // finds the request in requests(). The mode is read anew for each request on the
            // connection.
            std::lock_guard<std::mutex> lock(mutex_);
            request_names_.push_back(name);
            request_texts_.push_back(request);
            mode = mode_;
        }
        if (mode == Mode::silent) {
            // The socket now belongs to held_, and returning here skips the close below.
            held_.push_back(fd);
            return;
        }
        if (!send_reply(fd, wrap_reply(reply_body(name, request)), mode == Mode::close_mid_reply)) break;
    }
    test_sockets::close_socket(fd);
}
