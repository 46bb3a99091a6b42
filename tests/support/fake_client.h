// A substitute BOINC client for tests: its GUI RPC service on a free
// loopback port, served from a background thread, answering from XML the
// test sets. Usage:
//
//   FakeClient client;                              // listening already
//   ctx.settings.rpc_port = client.port();
//   client.set_state({{{"http://p.org/", "P", 7}, {{"app", "App"}}}});   // get_state
//   client.set_active_results(client_xml::results({r1, r2}));            // get_results
//   client.set_network_suspend_reason(1);                                // get_cc_status
//   client.set_mode(FakeClient::Mode::refuse);      // or silent, close_mid_reply
//   ... run the code under test ...
//   EXPECT_EQ(client.requests(), (std::vector<std::string>{"get_state"}));
//
// Setters and queries are thread-safe and take effect for the next request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/client_xml.h"

class FakeClient {
public:
    enum class Mode {
        answer,           // answer every request
        refuse,           // stop listening: connections are refused
        silent,           // accept and read the request, never answer
        close_mid_reply,  // send the first half of the reply, then close
    };

    FakeClient();   // listens on 127.0.0.1 at a free port
    ~FakeClient();  // stops serving and closes every connection
    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    int port() const { return port_; }

    // exchange_versions: <server_version> with these numbers (7.20.5 by default).
    void set_version(int major, int minor = 20, int release = 5);
    // get_cc_status: a <cc_status> with this reason (0 by default), or a whole element.
    void set_network_suspend_reason(int reason);
    void set_cc_status(const std::string& cc_status_element);
    // get_host_info: the whole <host_info> element.
    void set_host_info(const std::string& host_info_element);
    // get_results: the <result> elements listed, for active_only true / false.
    void set_active_results(const std::string& result_elements);
    void set_all_results(const std::string& result_elements);
    void set_results(const std::string& result_elements);  // both lists
    // get_state: the children of <client_state>.
    void set_state(const std::string& state_children);
    void set_state(const std::vector<client_xml::ProjectState>& projects);
    // Any request by name, with the whole reply body (inside boinc_gui_rpc_reply).
    // For get_results it takes the place of both lists from then on.
    void set_reply(const std::string& request_name, const std::string& body);

    void set_mode(Mode mode);  // in force once this returns
    // Sends replies in chunks of `chunk_bytes` with a pause after each: a slow client.
    void set_reply_pace(size_t chunk_bytes, int pause_ms);

    // Names of the requests received, in order ("exchange_versions",
    // "get_cc_status", "get_host_info", "get_results", "get_state", ...).
    std::vector<std::string> requests() const;
    // The whole request texts, in the same order.
    std::vector<std::string> request_texts() const;
    void clear_requests();
    int connections() const;  // connections accepted so far

private:
    void serve();
    bool open_wake_socket();
    bool open_listener();
    void close_listener();
    void apply_mode();
    void handle_connection(int fd);
    bool read_request(int fd, std::string& request);
    bool send_reply(int fd, const std::string& reply, bool cut);
    bool wait_for(int fd, short events);
    std::string reply_body(const std::string& name, const std::string& request);
    void wake();

    mutable std::mutex mutex_;
    std::condition_variable mode_applied_;
    std::map<std::string, std::string> replies_;
    std::string active_results_;
    std::string all_results_;
    std::vector<std::string> request_names_;
    std::vector<std::string> request_texts_;
    int connections_ = 0;
    Mode mode_ = Mode::answer;
    unsigned mode_requested_ = 0;
    unsigned mode_applied_count_ = 0;
    size_t chunk_bytes_ = 0;
    int pause_ms_ = 0;

    int port_ = 0;
    int listener_ = -1;
    int wake_socket_ = -1;
    std::vector<int> held_;  // silent connections, kept open until the mode changes
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
