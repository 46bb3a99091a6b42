#include "support/fake_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

const char kEnd = '\003';
const int kRequestWaitMs = 5000;  // a peer that connects and never asks is dropped

std::string wrap_reply(const std::string& body) {
    return "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n" + kEnd;
}

std::string request_name(const std::string& request) {
    const std::string open = "<boinc_gui_rpc_request>";
    size_t at = request.find(open);
    at = request.find('<', at == std::string::npos ? 0 : at + open.size());
    if (at == std::string::npos) return std::string();
    size_t end = request.find_first_of(" \t\r\n/>", at + 1);
    return request.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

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
    if (::pipe(wake_pipe_) != 0 || !open_listener()) throw std::runtime_error("fake client: cannot listen");
    ::fcntl(wake_pipe_[0], F_SETFL, O_NONBLOCK);
    thread_ = std::thread(&FakeClient::serve, this);
}

FakeClient::~FakeClient() {
    stopping_ = true;
    wake();
    thread_.join();
    for (int fd : held_) ::close(fd);
    close_listener();
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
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
    unsigned wanted = ++mode_requested_;
    lock.unlock();
    wake();
    lock.lock();
    mode_applied_.wait(lock, [&] { return mode_applied_count_ >= wanted; });
}

void FakeClient::set_reply_pace(size_t chunk_bytes, int pause_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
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

bool FakeClient::open_listener() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));  // 0 the first time: any free port
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    listener_ = fd;
    return true;
}

void FakeClient::close_listener() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void FakeClient::wake() {
    char byte = 1;
    ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
    (void)ignored;
}

// Runs on the server thread: brings the listener and the held connections
// in line with the mode, then tells set_mode it is done.
void FakeClient::apply_mode() {
    char drain[64];
    while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Mode mode = mode_;
    unsigned requested = mode_requested_;
    lock.unlock();
    if (mode == Mode::refuse) {
        close_listener();
    } else if (listener_ < 0) {
        open_listener();
    }
    if (mode != Mode::silent) {
        for (int fd : held_) ::close(fd);
        held_.clear();
    }
    lock.lock();
    mode_applied_count_ = requested;
    mode_applied_.notify_all();
}

void FakeClient::serve() {
    // Test signals (a SIGALRM timer, say) are for the thread under test.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    while (!stopping_) {
        pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        int count = listener_ >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            apply_mode();
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
            handle_connection(fd);
        }
    }
}

// Waits until `fd` is ready; false when the client is stopping or the wait
// ran out.
bool FakeClient::wait_for(int fd, short events) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMs);
    while (!stopping_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {wake_pipe_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && fds[0].revents) return true;
        if (ready > 0 && (fds[1].revents & POLLIN)) apply_mode();
    }
    return false;
}

bool FakeClient::read_request(int fd, std::string& request) {
    request.clear();
    char buffer[4096];
    while (request.find(kEnd) == std::string::npos) {
        if (!wait_for(fd, POLLIN)) return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.append(buffer, static_cast<size_t>(n));
    }
    request.erase(request.find(kEnd));
    return true;
}

bool FakeClient::send_reply(int fd, const std::string& reply, bool cut) {
    size_t chunk;
    int pause_ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chunk = chunk_bytes_ ? chunk_bytes_ : reply.size();
        pause_ms = pause_ms_;
    }
    size_t total = cut ? reply.size() / 2 : reply.size();
    size_t sent = 0;
    while (sent < total && !stopping_) {
        size_t piece = std::min(chunk, total - sent);
        size_t done = 0;
        while (done < piece) {
            if (!wait_for(fd, POLLOUT)) return false;
            ssize_t n = ::send(fd, reply.data() + sent + done, piece - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        sent += piece;
        if (pause_ms > 0 && sent < total) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return !cut;
}

std::string FakeClient::reply_body(const std::string& name, const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "get_results" && replies_.count(name) == 0) {
        return "<results>\n" + (asks_active_only(request) ? active_results_ : all_results_) + "</results>\n";
    }
    auto found = replies_.find(name);
    if (found != replies_.end()) return found->second;
    return "<error>unrecognized op: " + client_xml::escape(name) + "</error>\n";
}

void FakeClient::handle_connection(int fd) {
    std::string request;
    while (!stopping_ && read_request(fd, request)) {
        std::string name = request_name(request);
        Mode mode;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_names_.push_back(name);
            request_texts_.push_back(request);
            mode = mode_;
        }
        if (mode == Mode::silent) {
            held_.push_back(fd);
            return;
        }
        if (!send_reply(fd, wrap_reply(reply_body(name, request)), mode == Mode::close_mid_reply)) break;
    }
    ::close(fd);
}
