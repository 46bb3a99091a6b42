// The real task, stopped without warning at many points of a run in which
// results finish, and started again in the same directory each time: every
// finished result's group must reach the output at least once, and the
// cache file must load whenever the task is stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/cache_file.h"
#include "storage/data_dir.h"
#include "support/client_xml.h"
#include "support/fake_client.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kResults = 8;
constexpr const char* kUrl = "http://proj.example/";
constexpr int kMinKills = 30;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string fixed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The client the task observes: results executing from the start, each
// finishing at its own time, then listed in state 5 with its final times.
// Odd-numbered results finish only while the task is stopped, even ones
// only while it runs.
class FinishingClient {
public:
    FinishingClient(const TempDir& data, FakeClient& rpc) : data_(data), rpc_(rpc) {
        project_dir_ = project_dir_of(data.path(), kUrl);
        write_file(project_dir_ + "/app_exe", std::string(4096, 'x'));
        const double now = static_cast<double>(std::time(nullptr));
        for (int i = 0; i < kResults; ++i) {
            client_xml::Result r;
            r.name = name(i);
            r.wu_name = wu(i);
            r.project_url = kUrl;
            r.version_num = 100;
            r.platform = "x86_64-pc-linux-gnu";
            r.received_time = now - 100;
            r.report_deadline = now + 86400;
            r.state = 2;
            r.active_task = true;
            r.active_task_state = 1;
            r.slot = i;
            r.elapsed_time = 10;
            r.estimated_cpu_time_remaining = 100;
            r.working_set_size_smoothed = 1e6 + i;
            r.current_cpu_time = 9;
            r.resources = "1 CPUs";
            results_.push_back(r);
            write_file(project_dir_ + "/in_" + std::to_string(i), std::string(100 + i, 'i'));
            write_file(output_file(i), std::string(10 + i, 'o'));
        }
        publish();
    }

    static std::string name(int i) { return "job_" + std::to_string(i) + "_0"; }
    static std::string wu(int i) { return "job_" + std::to_string(i); }
    static std::string cpu_text(int i) { return fixed(100.5 + i); }
    static std::string elapsed_text(int i) { return fixed(200.25 + i); }

    // Finishes the results whose time has come (seconds since the start of
    // the scenario) and whose kind matches the task being up or down.
    void advance(double elapsed, bool task_running) {
        bool changed = false;
        for (int i = 0; i < kResults; ++i) {
            client_xml::Result& r = results_[i];
            if (r.state == 5 || elapsed < 0.7 + 1.3 * i || task_running != (i % 2 == 0)) continue;
            r.state = 5;
            r.ready_to_report = true;
            r.active_task = false;
            r.final_cpu_time = 100.5 + i;
            r.final_elapsed_time = 200.25 + i;
            std::remove(output_file(i).c_str());  // uploaded: the watch may hand it over
            changed = true;
        }
        if (changed) publish();
    }

    bool all_finished() const {
        for (const client_xml::Result& r : results_)
            if (r.state != 5) return false;
        return true;
    }

private:
    std::string output_file(int i) const { return project_dir_ + "/" + name(i) + "_0"; }

    // As the client does: a new state file renamed over the old one.
    void publish() {
        client_xml::ProjectState project;
        project.project = {kUrl, "Proj", 1, false};
        project.apps = {{"app", "App"}};
        project.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "", {"app_exe"}}};
        std::vector<client_xml::Result> active;
        for (int i = 0; i < kResults; ++i) {
            project.workunits.push_back({wu(i), "app", 100, {"in_" + std::to_string(i)}});
            if (results_[i].state != 5) active.push_back(results_[i]);
        }
        project.results = results_;
        write_file(data_ / "client_state.xml.new", client_xml::client_state_file({project}));
        std::rename((data_ / "client_state.xml.new").c_str(), (data_ / "client_state.xml").c_str());
        rpc_.set_state({project});
        rpc_.set_active_results(client_xml::results(active));
        rpc_.set_all_results(client_xml::results(results_));
    }

    const TempDir& data_;
    FakeClient& rpc_;
    std::string project_dir_;
    std::vector<client_xml::Result> results_;
};

// The task process, started in the working directory in test mode.
class TaskProcess {
public:
    TaskProcess(const std::string& binary, const std::string& work, const std::vector<std::string>& args) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string log = work + "/task.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(work.c_str()) != 0) ::_exit(126);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
    }

    // True once the process has ended by itself; its exit status in `status`.
    bool ended(int& status) {
        if (done_) return status = status_, true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        done_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        status = status_;
        return true;
    }

    void kill_now() {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        done_ = true;
        status_ = -1;
    }

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = 0;
};

const std::set<std::string>& cache_keywords() {
    static const std::set<std::string> keywords = {
        "Delai",    "Check",   "Conso",        "File",           "Upload",          "Download",
        "Occupation", "Result", "Duree",       "Nb_file_result", "Size_file_result", "Dir",
        "Dl_app",   "Project", "Ecart_releve", "Prochain_releve", "New wu",         "Last_new_wu",
        "App",      "Platform", "Active_project", "Run"};
    return keywords;
}

// Loads the cache file as a restarted task would; fails the test when the
// file is torn (a line without its end, an unknown keyword, no Last_new_wu).
Tables load_cache_checked(const std::string& path) {
    Tables tables;
    const std::string text = read_file(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "cache file ends mid-line";
    bool has_last_new_wu = false;
    for (const std::string& line : lines_of(text)) {
        const std::string keyword = line.substr(0, line.find('\t'));
        EXPECT_EQ(cache_keywords().count(keyword), 1u) << "cache line: " << line;
        has_last_new_wu |= keyword == "Last_new_wu";
    }
    EXPECT_TRUE(has_last_new_wu) << text;
    RunCounters counters;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        load_cache(file, tables, counters);
        std::fclose(file);
    }
    return tables;
}

// The group of result i: its duree record with the client's final times,
// followed directly by its run record when it has one.
bool group_present(const std::vector<std::string>& lines, int i, std::string& why) {
    const std::string duree = ";duree|" + FinishingClient::wu(i) + ";";
    const std::string times = ";" + FinishingClient::cpu_text(i) + ";" + FinishingClient::elapsed_text(i) + ";";
    bool found = false;
    for (size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (line.find(duree) == std::string::npos) continue;
        if (line.size() < times.size() || line.compare(line.size() - times.size(), times.size(), times) != 0) {
            why = "duree with other times: " + line;
            return false;
        }
        if (at + 1 < lines.size() && lines[at + 1].find(";run;" + FinishingClient::name(i) + ";") == std::string::npos &&
            lines[at + 1].find(";run;") != std::string::npos) {
            why = "duree followed by another result's run: " + lines[at + 1];
            return false;
        }
        found = true;
    }
    if (!found) why = "no duree record for " + FinishingClient::name(i);
    return found;
}

TEST(FinishRestart, NoFinishGroupIsLostAcrossKills) {
    const char* binary = std::getenv("TASKSCOPE_BINARY");
    ASSERT_NE(binary, nullptr) << "TASKSCOPE_BINARY is not set";
    ASSERT_TRUE(file_exists(binary)) << binary;

    TempDir data;
    TempDir work;
    FakeClient rpc;
    FinishingClient client(data, rpc);
    const std::vector<std::string> args = {"-t", data.path(), "-p", std::to_string(rpc.port()), "-c", "2", "-n", "4"};

    std::mt19937 random(20240607);
    std::uniform_real_distribution<double> life(0.01, 2.3);
    std::uniform_int_distribution<int> pause(0, 2);

    const Clock::time_point start = Clock::now();
    Clock::time_point scenario_start{};
    bool scenario_started = false;
    std::vector<std::string> outputs;  // every task's output file, in order
    int kills = 0;
    int tasks = 0;
    bool done = false;

    auto advance = [&](bool running) {
        if (scenario_started) client.advance(seconds_since(scenario_start), running);
    };
    // The results' time starts once the task follows all of them for good.
    auto check_cache = [&] {
        if (!file_exists(work / "cache")) return;
        Tables tables = load_cache_checked(work / "cache");
        if (!scenario_started && tables.Result.size() == static_cast<size_t>(kResults)) {
            scenario_started = true;
            scenario_start = Clock::now();
        }
        if (scenario_started && client.all_finished() && tables.Result.empty() && kills >= kMinKills) done = true;
    };
    auto task_ended = [&] {
        outputs.push_back(read_file(work / "out"));
        std::remove((work / "out").c_str());
        std::remove((work / "checkpoint").c_str());
        ++tasks;
    };

    while (!done) {
        ASSERT_LT(seconds_since(start), 150.0) << "the run did not settle; kills " << kills << ", tasks " << tasks;
        // Enough kills and every result out: let the task run to its end.
        const bool killing = kills < kMinKills || !client.all_finished();
        const double lifetime = life(random);

        TaskProcess task(binary, work.path(), args);
        ASSERT_TRUE(task.started());
        const Clock::time_point born = Clock::now();
        int status = 0;
        bool ended = false;
        while (!(ended = task.ended(status)) && (!killing || seconds_since(born) < lifetime)) {
            advance(true);
            sleep_seconds(0.01);
        }
        if (!ended) {
            task.kill_now();
            ++kills;
        } else {
            ASSERT_EQ(status, 0) << read_file(work / "task.log");
            task_ended();
        }
        check_cache();
        if (::testing::Test::HasFailure()) break;

        // Stopped for a moment now and then, so that results finish meanwhile.
        for (int step = pause(random) * 15; step > 0; --step) {
            advance(false);
            sleep_seconds(0.01);
        }
        advance(false);
    }
    if (file_exists(work / "out")) outputs.push_back(read_file(work / "out"));

    std::vector<std::string> lines;
    std::string finalised_by;  // the task whose output first holds each group
    for (int i = 0; i < kResults; ++i) {
        for (size_t t = 0; t < outputs.size(); ++t) {
            if (outputs[t].find(";duree|" + FinishingClient::wu(i) + ";") == std::string::npos) continue;
            finalised_by += " " + std::to_string(t + 1);
            break;
        }
    }
    for (const std::string& text : outputs)
        for (const std::string& line : lines_of(text)) lines.push_back(line);
    for (int i = 0; i < kResults; ++i) {
        std::string why;
        EXPECT_TRUE(group_present(lines, i, why)) << why;
    }
    RecordProperty("kills", kills);
    RecordProperty("tasks", tasks);
    std::printf("kills %d, tasks ended %d, output lines %zu, groups first written by tasks%s\n", kills, tasks,
                lines.size(), finalised_by.c_str());
}

}  // namespace
