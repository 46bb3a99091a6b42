/*
 * Lays out a made-up BOINC data directory as sparse files and renders XML that describes the same
 * projects, applications, work units and results. The constructor creates the directories and
 * application files; add_results then extends the result list and writes the input files, and both
 * renderers walk that list each time they are called. Names and sizes come from small functions of
 * the application and work unit number, so the disk and the XML agree without any size being
 * stored. Nothing here moves a result through its phases: callers set phase, slot and elapsed
 * through results(), and the next rendering shows it. Slot directories and output files are
 * likewise made when a caller asks, independently of the phase.
 */
#include "synthetic_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "storage/data_dir.h"
#include "support/client_xml.h"

namespace bench {

namespace {

const char kPlatform[] = "x86_64-pc-linux-gnu";
// Version 100 is installed but unused: its files are on disk and its entries are in client_state,
// while work units, results and active tasks all name version 102.
const int kOldVersion = 100;
const int kVersion = 102;
// Work units of one application share a data file in blocks of this many: numbers 0 to 249 use
// group 0, 250 to 499 use group 1.
const int kWorkunitsPerSharedFile = 250;

struct ProjectShape {
    const char* url;
    const char* name;
    int hostid;
};

struct AppShape {
    // Index into kProjects, also compared with the host's project count to decide whether the
    // application is in use.
    int project;
    const char* name;
    const char* friendly;
    // When empty, client_state leaves the element out, whereas rpc_results writes it with no text.
    const char* plan_class;
    const char* resources;  // what the client sends when not one CPU
};

// A host with n projects uses the first n rows. The URLs must end in a slash, because file_entry
// appends "download/" and "cgi-bin/upload" directly to them.
const ProjectShape kProjects[] = {
    {"https://einstein.example.org/", "Einstein@Example", 41},
    {"https://lhcathome.example.cern.ch/lhcathome/", "LHC@example", 42},
    {"https://www.worldgrid.example.org/", "World Community Grid Example", 43},
    {"https://milkyway.example.edu/milkyway/", "Milkyway@example", 44},
};

// Rows must stay sorted by project. add_results counts the rows in use and picks an index below
// that count, so those rows have to come first: with two projects the count is 4, and rows 0 to 3
// are exactly those of projects 0 and 1.
const AppShape kApps[] = {
    {0, "einstein_O3AS", "Gravitational Wave search O3 All-Sky", "", ""},
    {0, "einstein_O3AS_gpu", "Gravitational Wave search O3 All-Sky (GPU)", "cuda", "0.5 CPUs + 1 NVIDIA GPU"},
    {1, "sixtrack", "SixTrack", "", ""},
    {1, "theory", "Theory Simulation", "", ""},
    {2, "mcm1", "Mapping Cancer Markers", "", ""},
    {2, "arp1", "Africa Rainfall Project", "", ""},
    {3, "milkyway", "Milkyway@home Separation", "", ""},
    {3, "milkyway_nbody", "Milkyway@home N-Body Simulation", "mt", "4 CPUs"},
};
const int kAppCount = sizeof kApps / sizeof kApps[0];

// The text is escaped but the name is not, so the name must be a plain element name. The result is
// indented and ends its own line, which lets callers simply concatenate elements. Empty text still
// gives an opening and a closing tag.
std::string tag(const char* name, const std::string& text) {
    return std::string("    <") + name + ">" + client_xml::escape(text) + "</" + name + ">\n";
}

std::string tag(const char* name, long long value) { return tag(name, std::to_string(value)); }
// Without this overload an int would convert equally well to long long and to double, and calls
// such as the one for version_num would be ambiguous.
std::string tag(const char* name, int value) { return tag(name, std::to_string(value)); }

// The client's number for each phase.
long long state_number(ResultPhase phase) {
    // Queued and executing results both take the default, so the number alone can't tell them
    // apart; the active_task element written for executing results does.
    switch (phase) {
        case ResultPhase::uploading: return 4;
        case ResultPhase::uploaded: return 5;
        default: return 2;
    }
}

// "%f" gives six decimals and no exponent, so 4e9 becomes 4000000000.000000 and 0.000833 keeps all
// its digits. Smaller fractions would be rounded away.
std::string tag(const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return tag(name, std::string(text));
}

// Deterministic sizes that look like a project's: spread, never round.
double spread(uint64_t seed, double low, double high) {
    // One linear congruential step; unsigned arithmetic wraps by definition, so a seed gives the
    // same result on every run. The shift drops the weaker low bits, and the remainder makes a
    // fraction from 0 up to but not including 1. Seed 0 leaves 617592 after the remainder, so the
    // range 200000 to 2000000 yields 1311662 once truncated to whole bytes.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    double unit = static_cast<double>((seed >> 11) % 1000003) / 1000003.0;
    return static_cast<double>(static_cast<long long>(low + unit * (high - low)));
}

// Setting the length without writing data gives a file that reports its full size but, where the
// file system supports holes, takes up hardly any space. That keeps hosts with thousands of
// results affordable. An existing file is emptied first, and the directory must already exist.
void sparse_file(const std::string& path, double bytes) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // The descriptor is closed on the failure path as well, since the exception would otherwise
    // leak it.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot size " + path);
    }
    ::close(fd);
}

// The number selects the program (0), its library (1) or its configuration (2). The same order
// indexes kAppFileBytes, and client_state relies on 0 being the executable and main program.
std::string app_file(const AppShape& app, int version, int which) {
    switch (which) {
        case 0:
            return std::string(app.name) + "_" + std::to_string(version) + "_" + kPlatform;
        case 1:
            return std::string(app.name) + "_lib_" + std::to_string(version) + ".so";
        default:
            return std::string(app.name) + "_" + std::to_string(version) + ".xml";
    }
}
// Used both for the files on disk and for nbytes in client_state, so the two can't drift apart.
// The small additions keep the sizes from being round: the program has 2621563 bytes.
const double kAppFileBytes[] = {2621440 + 123, 819200 + 77, 4096 + 5};

// The group is the work unit number divided by kWorkunitsPerSharedFile: sixtrack work unit 612
// belongs to group 2 and uses sixtrack_shared_2.dat.
std::string shared_file(const AppShape& app, int group) {
    return std::string(app.name) + "_shared_" + std::to_string(group) + ".dat";
}

int wu_number(const SyntheticResult& r) { return r.number; }

// Multiplying by 8 leaves room for application indexes 0 to 7, so each pair of number and
// application has its own seed: number 3 of application 5 gives 29. A ninth application would
// begin to repeat seeds. The exclusive-or gives the second, smaller file a size unrelated to the
// first.
double input_bytes(const SyntheticResult& r, int which) {
    uint64_t seed = static_cast<uint64_t>(wu_number(r)) * 8 + static_cast<uint64_t>(r.app);
    return which == 0 ? spread(seed, 200000, 2000000) : spread(seed ^ 0x5bd1e995, 1000, 20000);
}

std::string input_file(const SyntheticResult& r, int which) { return r.wu + (which == 0 ? ".in1" : ".in2"); }

// A present file has status 1, a checksum and a download URL. An absent one, used for outputs, has
// status 0, an upload URL and a size limit of 2e8 instead. The checksum is a fixed text, not
// computed from the file's contents.
std::string file_entry(const std::string& name, double bytes, bool present, bool executable, const std::string& url) {
    std::string xml = "<file>\n" + tag("name", name) + tag("nbytes", bytes) + tag("max_nbytes", present ? 0.0 : 2e8);
    if (present) xml += tag("md5_cksum", std::string("5d41402abc4b2a76b9719d911017c592"));
    xml += tag("status", present ? 1LL : 0LL);
    if (executable) xml += "    <executable/>\n";
    xml += present ? tag("download_url", url + "download/" + name) : tag("upload_url", url + "cgi-bin/upload");
    return xml + "</file>\n";
}

// Each tag already brings four spaces, and four more are added here to nest it. A null open_name
// leaves that element out, as for the main program, which is not opened under a logical name.
std::string file_ref(const std::string& name, const char* open_name, bool main_program = false) {
    std::string xml = "    <file_ref>\n    " + tag("file_name", name);
    if (open_name != nullptr) xml += "    " + tag("open_name", std::string(open_name));
    if (main_program) xml += "        <main_program/>\n";
    return xml + "    </file_ref>\n";
}

// The URL, name and host id are the parts that differ between projects; the rest is constant, so
// repeated renderings stay comparable.
std::string project_element(const ProjectShape& p) {
    std::string xml = "<project>\n" + tag("master_url", std::string(p.url)) + tag("project_name", std::string(p.name));
    xml += tag("symstore", std::string()) + tag("user_name", std::string("volunteer")) +
           tag("team_name", std::string("Benchmarkers")) + tag("host_venue", std::string()) +
           tag("email_hash", std::string("9a0364b9e99bb480dd25e1f0284c8555")) +
           tag("cross_project_id", std::string("3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d")) +
           tag("external_cpid", std::string("0f1e2d3c4b5a69788796a5b4c3d2e1f0")) + tag("cpid_time", 1600000000.0) +
           tag("user_total_credit", 1234567.0) + tag("user_expavg_credit", 2345.6) +
           tag("user_create_time", 1500000000.0) + tag("rpc_seqno", 812LL) + tag("userid", 77LL) + tag("teamid", 5LL) +
           tag("hostid", static_cast<long long>(p.hostid)) + tag("host_total_credit", 654321.0) +
           tag("host_expavg_credit", 1234.5) + tag("host_create_time", 1550000000.0) + tag("nrpc_failures", 0LL) +
           tag("master_fetch_failures", 0LL) + tag("min_rpc_time", 0.0) + tag("next_rpc_time", 0.0) +
           tag("rec", 1000.0) + tag("rec_time", 1700000000.0) + tag("resource_share", 100.0) + tag("disk_usage", 0.0) +
           tag("disk_share", 0.0) + tag("desired_disk_usage", 0.0) + tag("duration_correction_factor", 1.0) +
           tag("sched_rpc_pending", 0LL) + tag("send_time_stats_log", 0LL) + tag("send_job_log", 0LL) +
           tag("njobs_success", 4321LL) + tag("njobs_error", 12LL) + tag("elapsed_time", 9876543.0) +
           tag("last_rpc_time", 1700000000.0);
    return xml + "</project>\n";
}

// Opens the client_state element and leaves it open; trailer() closes it, so the two must enclose
// everything else.
std::string header() {
    return "<client_state>\n<host_info>\n" + tag("timezone", 0LL) + tag("domain_name", std::string("benchhost")) +
           tag("ip_addr", std::string("127.0.0.1")) +
           tag("host_cpid", std::string("d6557d7c2e06de81e68617bfbc0c7c69")) + tag("p_ncpus", 64LL) +
           tag("p_vendor", std::string("GenuineIntel")) +
           tag("p_model", std::string("Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz [Family 6 Model 106 Stepping 6]")) +
           tag("p_fpops", 4e9) + tag("p_iops", 9e9) + tag("p_membw", 1e9) + tag("m_nbytes", 274877906944.0) +
           tag("m_cache", 50331648.0) + tag("m_swap", 8589934592.0) + tag("d_total", 2e12) + tag("d_free", 1e12) +
           tag("os_name", std::string("Linux Debian")) +
           tag("os_version", std::string("Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]")) +
           "    <coprocs>\n    </coprocs>\n</host_info>\n<time_stats>\n" + tag("on_frac", 0.99) +
           tag("connected_frac", 0.99) + tag("cpu_and_network_available_frac", 0.98) + tag("active_frac", 0.98) +
           tag("gpu_active_frac", 0.98) + tag("client_start_time", 1700000000.0) +
           tag("total_start_time", 1600000000.0) + tag("total_duration", 1e8) + tag("total_active_duration", 9.8e7) +
           tag("total_gpu_active_duration", 9.8e7) + tag("previous_uptime", 86400.0) +
           tag("last_update", 1700000000.0) + "</time_stats>\n";
}

std::string trailer() {
    return tag("platform_name", std::string(kPlatform)) + tag("core_client_major_version", 7LL) +
           tag("core_client_minor_version", 20LL) + tag("core_client_release", 5LL) +
           // Run and network modes "never": the real client keeps every
           // result as it is, and the task does not care.
           tag("user_run_request", 3LL) + tag("user_run_prev_request", 2LL) + tag("user_gpu_request", 3LL) +
           tag("user_gpu_prev_request", 2LL) + tag("user_network_request", 3LL) + tag("new_version_check_time", 0.0) +
           tag("all_projects_list_check_time", 0.0) + "</client_state>\n";
}

}  // namespace

// The project count must be from 1 to 4, as it indexes kProjects directly. There is a work unit
// counter for each row of kApps, even unused ones, so an application index can be used on it
// unchanged.
SyntheticHost::SyntheticHost(std::string data_dir, int projects)
    : data_dir_(std::move(data_dir)), projects_(projects), next_wu_(kAppCount, 0) {
    std::filesystem::create_directories(data_dir_ + "/slots");
    // Must come before the application files, because opening a file for creation does not create
    // its directory.
    for (int p = 0; p < projects_; ++p)
        std::filesystem::create_directories(project_dir_of(data_dir_, kProjects[p].url));
    for (const AppShape& app : kApps) {
        if (app.project >= projects_) continue;
        const std::string dir = project_dir_of(data_dir_, kProjects[app.project].url);
        for (int version : {kOldVersion, kVersion}) {
            for (int which = 0; which < 3; ++which)
                sparse_file(dir + "/" + app_file(app, version, which), kAppFileBytes[which]);
        }
    }
}

// May be called repeatedly: the choice of application and the numbering carry on from the results
// already held. Appending can move the list in memory, so references to elements obtained through
// results() must not be kept across a call.
void SyntheticHost::add_results(int count, double received_time, double run_seconds) {
    int apps_in_use = 0;
    for (const AppShape& app : kApps) apps_in_use += app.project < projects_ ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        SyntheticResult r;
        // Deals results out to the applications in turn. On an empty host with four projects, ten
        // results go to applications 0 to 7 and then to 0 and 1 again.
        r.app = static_cast<int>(results_.size() % static_cast<size_t>(apps_in_use));
        const AppShape& app = kApps[r.app];
        // The counter never goes back, so names stay unique even after drop_result has shortened
        // the list. A number derived from the list's size would come round again.
        const int number = next_wu_[r.app]++;
        r.number = number;
        // Work unit 1234 of sixtrack becomes sixtrack_b1_w1234, and its result
        // sixtrack_b1_w1234_1.
        r.wu = std::string(app.name) + "_b" + std::to_string(number / 1000) + "_w" + std::to_string(number);
        r.name = r.wu + "_1";
        r.received_time = received_time;
        r.report_deadline = received_time + 14 * 86400.0;
        r.run_seconds = run_seconds;
        // Numbers 0, 3, 6 and so on get two output files, so about a third of the results exercise
        // the case of more than one.
        r.output_files = number % 3 == 0 ? 2 : 1;

        const std::string dir = project_dir_of(data_dir_, kProjects[app.project].url);
        for (int which = 0; which < 2; ++which) sparse_file(dir + "/" + input_file(r, which), input_bytes(r, which));
        // The first work unit of a block creates the shared file: number 0 makes group 0, number
        // 250 makes group 1. The size is repeated as a literal in client_state, and the two must
        // be changed together.
        if (number % kWorkunitsPerSharedFile == 0) {
            sparse_file(dir + "/" + shared_file(app, number / kWorkunitsPerSharedFile), 31457280 + 11);
        }
        results_.push_back(r);
    }
}

// Touches the disk alone; the caller records the slot number in the result. Two sizes depend on
// the slot so that directories differ: slot 3 gets a stderr.txt of 2051 bytes and a checkpoint of
// 1048675.
void SyntheticHost::make_slot(int slot) const {
    const std::string dir = data_dir_ + "/slots/" + std::to_string(slot);
    std::filesystem::create_directories(dir + "/tmp");
    sparse_file(dir + "/init_data.xml", 8123);
    sparse_file(dir + "/boinc_task_state.xml", 517);
    sparse_file(dir + "/stderr.txt", 2048 + slot);
    sparse_file(dir + "/checkpoint.dat", 1048576 + 33 * slot);
    sparse_file(dir + "/tmp/scratch.bin", 10485760);
}

// The names match the output entries in client_state: the result's name, an underscore and the
// index. The second file is one byte longer than the first.
void SyntheticHost::write_outputs(const SyntheticResult& r, double bytes_each) const {
    const std::string dir = project_dir_of(data_dir_, kProjects[kApps[r.app].project].url);
    for (int j = 0; j < r.output_files; ++j) sparse_file(dir + "/" + r.name + "_" + std::to_string(j), bytes_each + j);
}

// The outcome of unlink is ignored, so removing outputs that were never written does no harm.
void SyntheticHost::remove_outputs(const SyntheticResult& r) const {
    const std::string dir = project_dir_of(data_dir_, kProjects[kApps[r.app].project].url);
    for (int j = 0; j < r.output_files; ++j) ::unlink((dir + "/" + r.name + "_" + std::to_string(j)).c_str());
}

// An unknown name changes nothing. Later elements move down by one, so indexes and references into
// results() are stale afterwards. The work unit's input files stay on disk.
void SyntheticHost::drop_result(const std::string& name) {
    for (size_t i = 0; i < results_.size(); ++i) {
        if (results_[i].name == name) {
            results_.erase(results_.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Applications, work units and results carry no project URL here, so their place after a project
// element is what ties them to it. This is why the result list is walked anew for each project,
// and separately for files, work units and results: each kind must come out together, with
// definitions ahead of what names them.
std::string SyntheticHost::client_state() const {
    std::string xml = header();
    for (int p = 0; p < projects_; ++p) {
        const ProjectShape& project = kProjects[p];
        const std::string url = project.url;
        xml += project_element(project);
        for (const AppShape& app : kApps) {
            if (app.project != p) continue;
            xml += "<app>\n" + tag("name", std::string(app.name)) +
                   tag("user_friendly_name", std::string(app.friendly)) + tag("non_cpu_intensive", 0LL) + "</app>\n";
        }
        for (const AppShape& app : kApps) {
            if (app.project != p) continue;
            for (int version : {kOldVersion, kVersion}) {
                for (int which = 0; which < 3; ++which)
                    xml += file_entry(app_file(app, version, which), kAppFileBytes[which], true, which == 0, url);
            }
        }
        for (const SyntheticResult& r : results_) {
            const AppShape& app = kApps[r.app];
            if (app.project != p) continue;
            const int number = wu_number(r);
            if (number % kWorkunitsPerSharedFile == 0)
                xml += file_entry(shared_file(app, number / kWorkunitsPerSharedFile), 31457280 + 11, true, false, url);
            for (int which = 0; which < 2; ++which)
                xml += file_entry(input_file(r, which), input_bytes(r, which), true, false, url);
            // Outputs are listed as absent with size 0 whatever the phase, even when write_outputs
            // has put them on disk.
            for (int j = 0; j < r.output_files; ++j)
                xml += file_entry(r.name + "_" + std::to_string(j), 0.0, false, false, url);
        }
        for (const AppShape& app : kApps) {
            if (app.project != p) continue;
            for (int version : {kOldVersion, kVersion}) {
                xml += "<app_version>\n" + tag("app_name", std::string(app.name)) + tag("version_num", version) +
                       tag("platform", std::string(kPlatform)) + tag("avg_ncpus", 1.0) + tag("flops", 4e9);
                if (app.plan_class[0] != '\0') xml += tag("plan_class", std::string(app.plan_class));
                xml += tag("api_version", std::string("7.17.0"));
                // The main program is marked as such, while the library and the configuration get
                // the logical names under which the application opens them.
                xml += file_ref(app_file(app, version, 0), nullptr, true);
                xml += file_ref(app_file(app, version, 1), "libapp.so");
                xml += file_ref(app_file(app, version, 2), "app_config.xml");
                xml += "</app_version>\n";
            }
        }
        for (const SyntheticResult& r : results_) {
            const AppShape& app = kApps[r.app];
            if (app.project != p) continue;
            const int number = wu_number(r);
            xml += "<workunit>\n" + tag("name", r.wu) + tag("app_name", std::string(app.name)) +
                   tag("version_num", kVersion) +
                   tag("command_line", "--seed " + std::to_string(number * 7919) + " --steps 400000") +
                   tag("rsc_fpops_est", 1.2e14) + tag("rsc_fpops_bound", 1.2e16) + tag("rsc_memory_bound", 5e8) +
                   tag("rsc_disk_bound", 2e9);
            xml += file_ref(shared_file(app, number / kWorkunitsPerSharedFile), "shared.dat");
            for (int which = 0; which < 2; ++which) xml += file_ref(input_file(r, which), which == 0 ? "in1" : "in2");
            xml += "</workunit>\n";
        }
        for (const SyntheticResult& r : results_) {
            const AppShape& app = kApps[r.app];
            if (app.project != p) continue;
            const bool uploaded = r.phase == ResultPhase::uploaded;
            // Final times appear as soon as computing has ended, thus for uploading results too;
            // ready_to_report waits until the upload is done. CPU time is taken as 97% of elapsed:
            // 36000 seconds give 34920.
            const bool computed = uploaded || r.phase == ResultPhase::uploading;
            xml += "<result>\n" + tag("name", r.name) + tag("final_cpu_time", computed ? r.elapsed * 0.97 : 0.0) +
                   tag("final_elapsed_time", computed ? r.elapsed : 0.0) + tag("exit_status", 0LL) +
                   tag("state", state_number(r.phase)) + tag("platform", std::string(kPlatform)) +
                   tag("version_num", kVersion);
            if (app.plan_class[0] != '\0') xml += tag("plan_class", std::string(app.plan_class));
            if (uploaded) {
                xml += tag("final_peak_working_set_size", 3.1e8) + tag("final_peak_swap_size", 3.5e8) +
                       tag("final_peak_disk_usage", 2.2e7) + tag("final_bytes_sent", 0.0) +
                       tag("final_bytes_received", 0.0) + "    <ready_to_report/>\n";
            }
            xml += tag("wu_name", r.wu) + tag("report_deadline", r.report_deadline) +
                   tag("received_time", r.received_time);
            for (int j = 0; j < r.output_files; ++j) {
                xml += file_ref(r.name + "_" + std::to_string(j), j == 0 ? "out" : "out.extra");
            }
            xml += "</result>\n";
        }
    }
    // Active tasks stand outside the projects, so each names its project's URL and its result. The
    // enclosing element is written even when nothing is executing.
    xml += "<active_task_set>\n";
    for (const SyntheticResult& r : results_) {
        if (r.phase != ResultPhase::executing) continue;
        // The slot must have been set by the caller before the phase became executing, since the
        // default of -1 would be written out as it is.
        xml += "<active_task>\n" + tag("project_master_url", std::string(kProjects[kApps[r.app].project].url)) +
               tag("result_name", r.name) + tag("active_task_state", 1LL) + tag("app_version_num", kVersion) +
               tag("slot", r.slot) + tag("checkpoint_cpu_time", r.elapsed * 0.9) +
               tag("checkpoint_elapsed_time", r.elapsed * 0.95) + tag("checkpoint_fraction_done", 0.3) +
               tag("checkpoint_fraction_done_elapsed_time", r.elapsed * 0.95) +
               tag("current_cpu_time", r.elapsed * 0.97) + tag("once_ran_edf", 0LL) + tag("swap_size", 3.4e8) +
               tag("working_set_size", 3.0e8) + tag("working_set_size_smoothed", 2.9e8) + tag("page_fault_rate", 0.0) +
               tag("bytes_sent", 0.0) + tag("bytes_received", 0.0) + "</active_task>\n";
    }
    xml += "</active_task_set>\n";
    return xml + trailer();
}

// Writes into the directory passed in, which need not be the host's own. Rename replaces the old
// file in one step within a directory, so a process reading the state meanwhile finds either the
// previous file or the new one, not one still being written.
void SyntheticHost::write_client_state(const std::string& data_dir) const {
    const std::string path = data_dir + "/client_state.xml";
    const std::string next = path + ".next";
    const std::string xml = client_state();
    std::FILE* file = std::fopen(next.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + next);
    std::fwrite(xml.data(), 1, xml.size(), file);
    // Closing flushes the buffered bytes and so has to precede the rename, or the new name could
    // briefly show a shortened file.
    std::fclose(file);
    std::filesystem::rename(next, path);
}

// One flat list in the order the results were added, not grouped by project, so each element
// carries its project's URL. The enclosing reply elements are left to the caller.
std::string SyntheticHost::rpc_results(bool active_only) const {
    std::string xml;
    for (const SyntheticResult& r : results_) {
        const bool uploaded = r.phase == ResultPhase::uploaded;
        const bool computed = uploaded || r.phase == ResultPhase::uploading;
        if (active_only && computed) continue;
        const AppShape& app = kApps[r.app];
        // The remaining time is the estimate less what has run: with run_seconds 36000 and elapsed
        // 9000 it is 27000, and fraction_done below is 0.25. An executing result therefore needs a
        // run_seconds other than zero.
        xml += "<result>\n" + tag("name", r.name) + tag("wu_name", r.wu) + tag("platform", std::string(kPlatform)) +
               tag("version_num", kVersion) + tag("plan_class", std::string(app.plan_class)) +
               tag("project_url", std::string(kProjects[app.project].url)) +
               tag("final_cpu_time", computed ? r.elapsed * 0.97 : 0.0) +
               tag("final_elapsed_time", computed ? r.elapsed : 0.0) + tag("exit_status", 0LL) +
               tag("state", state_number(r.phase)) + tag("report_deadline", r.report_deadline) +
               tag("received_time", r.received_time) + tag("estimated_cpu_time_remaining", r.run_seconds - r.elapsed);
        if (uploaded) xml += "    <ready_to_report/>\n";
        if (app.resources[0] != '\0') xml += tag("resources", std::string(app.resources));
        if (r.phase == ResultPhase::executing) {
            // Elapsed time feeds several figures, the smoothed working set among them, so replies
            // change as the caller advances a task. The process id is made up from the slot: slot
            // 3 gives 10003.
            xml += "<active_task>\n" + tag("active_task_state", 1LL) + tag("app_version_num", kVersion) +
                   tag("slot", r.slot) + tag("pid", 10000LL + r.slot) + tag("scheduler_state", 2LL) +
                   tag("checkpoint_cpu_time", r.elapsed * 0.9) + tag("fraction_done", r.elapsed / r.run_seconds) +
                   tag("current_cpu_time", r.elapsed * 0.97) + tag("elapsed_time", r.elapsed) +
                   tag("swap_size", 3.4e8) + tag("working_set_size", 3.0e8) +
                   tag("working_set_size_smoothed", 2.9e8 + r.elapsed) + tag("page_fault_rate", 0.0) +
                   tag("bytes_sent", 0.0) + tag("bytes_received", 0.0) + tag("progress_rate", 0.000833) +
                   "</active_task>\n";
        }
        xml += "</result>\n";
    }
    return xml;
}

// The directory must exist already, as opening the file does not create it. The URL is written
// without escaping, so the table must not hold one with an ampersand or an angle bracket.
void SyntheticHost::write_accounts(const std::string& data_dir) const {
    for (int p = 0; p < projects_; ++p) {
        const std::string dir = project_dir_of(data_dir, kProjects[p].url);
        // Takes the last component of the project directory's path, so the account file carries
        // the same escaped form of the URL as the directory. Without a slash in the path, rfind's
        // result plus one wraps to 0 and the whole string is used.
        const std::string escaped = dir.substr(dir.rfind('/') + 1);
        std::FILE* file = std::fopen((data_dir + "/account_" + escaped + ".xml").c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write an account file");
        std::fprintf(file, "<account>\n<master_url>%s</master_url>\n<authenticator>x</authenticator>\n</account>\n",
                     kProjects[p].url);
        std::fclose(file);
    }
}

}  // namespace bench
