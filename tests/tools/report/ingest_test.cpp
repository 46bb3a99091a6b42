// taskscope-report ingest into SQLite: what lands in the tables, ingesting
// again and after growth, bad input, concurrent ingests, a locked or full
// database.
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "db/store.h"
#include "report_support.h"
#include "support/output_fleet.h"
#include "support/temp_dir.h"

namespace {

std::string fixture(const std::string& name) { return std::string(TASKSCOPE_TOOLS_FIXTURES) + "/" + name; }

// The rows of a query, each as "a|b|c".
std::vector<std::string> rows(const std::string& db, const std::string& sql) {
    report::StoreResult r;
    auto store = report::open_store(report::parse_db_url(db), 5, r);
    std::vector<report::TextRow> out;
    if (!store || !store->query(sql, out).ok()) return {"query failed: " + r.message};
    std::vector<std::string> lines;
    for (const auto& row : out) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("NULL");
        lines.push_back(line);
    }
    return lines;
}

std::string one(const std::string& db, const std::string& sql) {
    auto r = rows(db, sql);
    return r.size() == 1 ? r[0] : "(" + std::to_string(r.size()) + " rows)";
}

void write_fleet(const std::string& dir, int files, int cycles = 60, int results = 5) {
    for (int i = 0; i < files; ++i) {
        OutputFileShape shape;
        shape.host_id = 100 + i;
        shape.seed = static_cast<unsigned>(i + 1);
        shape.cycles = cycles;
        shape.results = results;
        shape.restarted = i % 3 == 0;
        shape.own_result = "taskscope_" + std::to_string(i) + "_0";
        shape.version_records = i != 1;  // one from an older task
        // BOINC's upload hierarchy: hashed subdirectories; a file named
        // after its result, as create_work names it.
        write_file(dir + "/" + std::to_string(i % 7) + "/" + shape.own_result + "_r" + std::to_string(7919 * i) + "_0",
                   make_output_file(shape));
    }
}

TEST(ReportIngest, RealOutputFileFillsTheTables) {
    TempDir dir;
    const std::string db = dir / "r.sqlite";
    RunOutcome run = run_report({"ingest", "--db", db, fixture("restarted_task.txt")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ingested 1 files"), std::string::npos) << run.output;

    // Finished in the first process, its delai written by that process.
    EXPECT_EQ(one(db, "SELECT result_name, project, app_name, app_friendly, received, deadline, finished, "
                      "final_cpu_time, final_elapsed, input_bytes, run_cycles, samples FROM results "
                      "WHERE workunit = 'alpha_2'"),
              "alpha_2_0|Alpha|crunch|Crunch|1797337841|1797942701|1|8.296718|11.041135|4096.0|4|4");
    EXPECT_EQ(rows(db, "SELECT s.sample_no, s.working_set_bytes, s.cpu_time, s.checkpoint_cpu_time, s.slot_kib "
                       "FROM usage_samples s JOIN results r USING (result_id) WHERE r.workunit = 'alpha_2' "
                       "ORDER BY sample_no"),
              (std::vector<std::string>{"0|0|0|0|13.9424", "1|0|1|0|14.3799", "2|0|4|3|14.3799", "3|0|7|6|14.3799"}));
    // Still running at the end: the closing run record's count, no finish.
    EXPECT_EQ(one(db, "SELECT finished, run_cycles, resources, claimed_cpus FROM results WHERE workunit = 'beta_1'"),
              "0|3|0.5 CPUs|0.5");
    EXPECT_EQ(one(db, "SELECT processes, cycles, records, bad_lines, held_bytes FROM files WHERE path LIKE "
                      "'%restarted_task.txt'"),
              "2|10|64|0|0");
    EXPECT_EQ(one(db, "SELECT closed_at, project, app_name, app_friendly, work_units FROM new_work"),
              "1797337939|Beta|sieve|Sieve|1");
    EXPECT_EQ(one(db, "SELECT count(*), sum(size_bytes) FROM app_sizes"), "4|1838224.0");
    EXPECT_EQ(one(db, "SELECT project, project_host_id, cpu_mhz FROM active_projects WHERE project = 'Gamma'"),
              "Gamma|404|2096");
    EXPECT_EQ(one(db, "SELECT project FROM projects WHERE project_url = 'http://scope.e2e.test/'"), "Scope");

    // Every kind once, texts with ";" in them.
    const std::string kinds = dir / "kinds.sqlite";
    ASSERT_EQ(run_report({"ingest", "--db", kinds, fixture("all_kinds.txt")}).status, 0);
    EXPECT_EQ(one(kinds, "SELECT * FROM gpus"), "303|NVIDIA|0|GeForce GTX 1080|-1|20|1733");
    EXPECT_EQ(one(kinds, "SELECT device_id, device_string FROM display_adapters"), "PCI\\VEN_1234|Standard VGA");
    EXPECT_EQ(one(kinds, "SELECT p_model, project, app_name, platform, plan_class, finished, run_cycles, resources "
                         "FROM results WHERE workunit = 'alpha_1'"),
              "cpu|Alpha|crunch|x86_64-pc-linux-gnu||1|2|1 CPUs");
    EXPECT_EQ(one(kinds, "SELECT project, p_model FROM active_projects"), "Alpha|AMD EPYC [Family 26; Model 2]");
}

// The task's own result is the one whose name the file's name carries,
// as BOINC names output files: "<result>_r<random>_<index>" only.
TEST(ReportIngest, OwnResultIsTheOneTheFileIsNamedAfter) {
    TempDir dir;
    OutputFileShape shape;
    shape.own_result = "scope_1_0";
    shape.cycles = 20;
    const std::string text = make_output_file(shape);
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"scope_1_0_r93717206_0", true}, {"scope_1_0_r93717206_1", true}, {"scope_1_0_0", false},
        {"scope_1_0_rx_0", false},       {"scope_1_0_r_0", false},        {"scope_1_0_r93717206_", false},
        {"out", false},                  {"scope_1_1_r93717206_0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = dir / (std::string("d_") + c.name);
        write_file(sub + "/" + c.name, text);
        const std::string db = sub + "/r.sqlite";
        ASSERT_EQ(run_report({"ingest", "--db", db, sub + "/" + c.name}).status, 0);
        EXPECT_EQ(one(db, "SELECT COUNT(*) FROM results WHERE own = 1"), c.own ? "1" : "0");
        EXPECT_EQ(one(db, "SELECT COALESCE(MAX(result_name), '') FROM results WHERE own = 1"), c.own ? "scope_1_0" : "");
        EXPECT_EQ(rows(db, "SELECT project, app_name, n FROM sum_own_apps WHERE n > 0"),
                  c.own ? std::vector<std::string>{"Scope|taskscope|1"} : std::vector<std::string>{});
    }
}

// A file ingested as it grows (a restarted task appends to it) ends as the
// whole file ingested at once; ingesting it unchanged adds nothing.
TEST(ReportIngest, GrowingFileEndsAsIfIngestedWhole) {
    OutputFileShape shape;
    shape.restarted = true;
    const std::string text = make_output_file(shape);
    TempDir dir;
    const std::string file = dir / "out";
    write_file(file, text);
    const std::string reference = dir / "whole.sqlite";
    ASSERT_EQ(run_report({"ingest", "--db", reference, file}).status, 0);
    EXPECT_EQ(one(reference, "SELECT duplicate_groups FROM files"), "1");
    // Texts with ";" split where the host's processor model ends and where
    // the application's short name begins.
    EXPECT_EQ(rows(reference, "SELECT DISTINCT p_model, project, app_name, app_friendly FROM results "
                              "WHERE project LIKE 'Beta%'"),
              std::vector<std::string>{"AMD EPYC [Family 26; Model 2]|Beta; the second|sieve|Sieve|fast"});
    const std::string whole = dump_database(reference);

    const size_t delai = text.find(";delai;", text.size() / 3);
    const struct {
        const char* name;
        size_t cut;
    } cuts[] = {
        {"at a line's end", text.find('\n', text.size() / 2) + 1},
        {"inside a line", text.find('\n', text.size() / 2) + 5},
        {"after a delai line", text.find('\n', delai) + 1},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string db = dir / (std::to_string(c.cut) + ".sqlite");
        write_file(file, text.substr(0, c.cut));
        ASSERT_EQ(run_report({"ingest", "--db", db, file}).status, 0);
        const std::string first = dump_database(db);
        RunOutcome again = run_report({"ingest", "--db", db, file});
        EXPECT_NE(again.output.find("(1 unchanged)"), std::string::npos) << again.output;
        EXPECT_EQ(dump_difference(dump_database(db), first), "");

        write_file(file, text);
        ASSERT_EQ(run_report({"ingest", "--db", db, file}).status, 0);
        EXPECT_EQ(dump_difference(dump_database(db), whole), "");
    }
}

// A file taken in two ingests ends as if taken in one: inputs the ingest
// fuzz target found, each cut where the second ingest begins.
TEST(ReportIngest, FileTakenInTwoIngestsEndsAsInOne) {
    const std::string host = "hostid;303\np_model;cpu;2;2\n";
    const std::string group = "1700000005;upload;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;8256.000000;5.659221\n"
                              "1700000005;duree|alpha_1;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;5.659221;8.054720;\n"
                              "1700000005;run;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;2;\n";
    const std::string resources = "1700000000;resources;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;1 CPUs\n";
    const struct {
        const char* name;
        std::string first, second;
        const char* query;
        const char* expected;
    } cases[] = {
        // Written again after a kill, counted on: its figures stay the first's.
        {"finish group written again", host + group,
         "1700000065;upload;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;9999.000000;7.000000\n"
         "1700000065;run;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;3;\n",
         "SELECT output_bytes, final_cpu_time, run_cycles, last_seen FROM results", "8256.0|5.659221|3|1700000065"},
        // Named otherwise later: the first name goes out of use.
        {"application renamed", host + resources,
         "1700000060;resources;alpha_1_0;cpu;Alpha;crunch|Crunch again;x86_64-pc-linux-gnu;;1 CPUs\n",
         "SELECT app_friendly, n FROM sum_friendly_names WHERE n <> 0", "Crunch again|1"},
        // A resources text that claims no processors keeps the claim known.
        {"no processors claimed", host + resources,
         "1700000060;resources;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;1 NVIDIA GPU\n",
         "SELECT resources, claimed_cpus FROM results", "1 NVIDIA GPU|1.0"},
        // The file's processor model, stated before its host: where its
        // descriptors' first text ends, in the second ingest too.
        {"processor model before the host", "p_model;AMD EPYC [Family 26; Model 2];2;2\nhostid;303\n",
         "1700000000;resources;alpha_1_0;AMD EPYC [Family 26; Model 2];Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;"
         "1 CPUs\n",
         "SELECT p_model, project FROM results", "AMD EPYC [Family 26; Model 2]|Alpha"},
        // The limits at first sight, a figure the client did not give left
        // unknown; the failure inside the finish group that ends it.
        {"limits, then the result fails", host + resources +
         "1700000000;limits;alpha_1_0;3000000000000.000000;;536870912.000000;;1000000000.000000\n",
         "1700000005;upload;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;8256.000000;5.659221\n"
         "1700000005;failure;alpha_1_0;-1073741819;3;5.659221;8.054720\n"
         "1700000005;run;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;2;\n",
         "SELECT fpops_est, fpops_bound, memory_bound, flops, exit_status, failure_state, failure_cpu, "
         "failure_elapsed, finished FROM results",
         "3000000000000.0|NULL|536870912.0|1000000000.0|-1073741819|3|5.659221|8.05472|1"},
        // A failed result's group written again: the first failure stays.
        {"failed group written again",
         host + "1700000005;failure;alpha_1_0;203;6;0.000000;0.000000\n"
                "1700000005;run;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;2;\n",
         "1700000065;failure;alpha_1_0;197;3;1.000000;2.000000\n"
         "1700000065;run;alpha_1_0;cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;3;\n",
         "SELECT r.exit_status, failure_state, failure_cpu, n FROM results r, sum_failures",
         "203|6|0.0|1"},
        // Judged as a whole, not by its last part.
        {"not a record file", "<html>\n", "<body>\n", "SELECT problem FROM files",
         "not a record file: no line fits a record kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / "out", whole = dir / "whole.sqlite", steps = dir / "steps.sqlite";
        write_file(file, c.first + c.second);
        ASSERT_EQ(run_report({"ingest", "--db", whole, file}).status, 0);
        EXPECT_EQ(one(whole, c.query), c.expected);
        write_file(file, c.first);
        ASSERT_EQ(run_report({"ingest", "--db", steps, file}).status, 0);
        write_file(file, c.first + c.second);
        ASSERT_EQ(run_report({"ingest", "--db", steps, file}).status, 0);
        const std::string kept = dump_database(steps);
        EXPECT_EQ(dump_difference(kept, dump_database(whole)), "");

        report::StoreResult r;
        auto store = report::open_store(report::parse_db_url(steps), 5, r);
        ASSERT_TRUE(store && store->rebuild_summaries().ok()) << r.message;
        EXPECT_EQ(dump_difference(dump_database(steps), kept), "");
    }
}

// The summaries kept at ingest equal a recomputation from the records,
// however the records came: file by file in reverse order, each first cut
// short and then grown, ingested again, with duplicate finish groups.
TEST(ReportIngest, SummariesEqualARecomputation) {
    TempDir dir;
    write_fleet(dir / "fleet", 6, 60, 6);  // every third file restarted: a duplicate group
    const std::string whole = dir / "whole.sqlite";
    ASSERT_EQ(run_report({"ingest", "--db", whole, dir / "fleet"}).status, 0);
    ASSERT_NE(one(whole, "SELECT SUM(duplicate_groups) FROM files"), "0");
    ASSERT_NE(one(whole, "SELECT COUNT(*) FROM sum_versions WHERE metric = 'working_set'"), "0");
    ASSERT_NE(one(whole, "SELECT COUNT(*) FROM sum_new_work"), "0");
    ASSERT_NE(one(whole, "SELECT COUNT(*) FROM sum_fleet WHERE scope = 'gpu' AND hosts > 0"), "0");
    ASSERT_NE(one(whole, "SELECT COUNT(*) FROM sum_host_counts WHERE scope = 'app' AND hosts > 0"), "0");

    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "fleet"))
        if (e.is_regular_file()) paths.push_back(e.path().string());
    std::sort(paths.rbegin(), paths.rend());
    const std::string piecemeal = dir / "piecemeal.sqlite";
    for (const std::string& path : paths) {
        const std::string text = read_file(path);
        write_file(path, text.substr(0, text.find('\n', text.size() / 2) + 1));
        ASSERT_EQ(run_report({"ingest", "--db", piecemeal, path}).status, 0);
        write_file(path, text);
        ASSERT_EQ(run_report({"ingest", "--db", piecemeal, path}).status, 0);
    }
    ASSERT_EQ(run_report({"ingest", "--db", piecemeal, dir / "fleet"}).status, 0);
    const std::string kept = dump_database(piecemeal);
    EXPECT_EQ(dump_difference(kept, dump_database(whole)), "");

    report::StoreResult r;
    auto store = report::open_store(report::parse_db_url(piecemeal), 5, r);
    ASSERT_TRUE(store) << r.message;
    ASSERT_TRUE(store->rebuild_summaries().ok());
    EXPECT_EQ(dump_difference(dump_database(piecemeal), kept), "");
    store.reset();

    // A database from before the per-host summaries, the counted friendly
    // names, the files' processor models, the version numbers (its
    // summaries keyed without them, in coarser buckets) and the results'
    // peaks gets them on opening (the peaks from the samples), and loses
    // the uncounted names.
    const auto peaks = rows(piecemeal, "SELECT result_id, peak_working_set, peak_slot_kib FROM results ORDER BY 1");
    ASSERT_NE(one(piecemeal, "SELECT COUNT(*) FROM results WHERE peak_working_set > 0 AND peak_slot_kib > 0"), "0");
    sqlite3* older = nullptr;
    ASSERT_EQ(sqlite3_open(piecemeal.c_str(), &older), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(older, "DROP TABLE sum_host_counts; DROP TABLE sum_host_totals; DROP TABLE sum_new_work; "
                                  "DROP TABLE sum_fleet; DROP INDEX sum_hosts_speed; DROP INDEX gpus_units; "
                                  "DROP TABLE sum_friendly_names; CREATE TABLE sum_app_names (project TEXT NOT NULL, "
                                  "app_name TEXT NOT NULL, app_friendly TEXT NOT NULL); "
                                  "ALTER TABLE files DROP COLUMN p_model; DROP TABLE sum_own_apps; "
                                  "DROP TABLE sum_versions; CREATE TABLE sum_versions (project TEXT NOT NULL, "
                                  "app_name TEXT NOT NULL, platform TEXT NOT NULL, plan_class TEXT NOT NULL, "
                                  "metric TEXT NOT NULL, bucket INTEGER NOT NULL, n BIGINT NOT NULL, PRIMARY KEY "
                                  "(project, app_name, platform, plan_class, metric, bucket)); "
                                  "INSERT INTO sum_versions VALUES ('Alpha', 'crunch', 'x', '', 'elapsed', 1009, 3); "
                                  "ALTER TABLE results DROP COLUMN version_num; "
                                  "ALTER TABLE results DROP COLUMN own; "
                                  "ALTER TABLE results DROP COLUMN peak_working_set; "
                                  "ALTER TABLE results DROP COLUMN peak_slot_kib; "
                                  "ALTER TABLE results DROP COLUMN fpops_est; ALTER TABLE results DROP COLUMN "
                                  "fpops_bound; ALTER TABLE results DROP COLUMN memory_bound; ALTER TABLE results "
                                  "DROP COLUMN disk_bound; ALTER TABLE results DROP COLUMN flops; ALTER TABLE "
                                  "results DROP COLUMN exit_status; ALTER TABLE results DROP COLUMN failure_state; "
                                  "ALTER TABLE results DROP COLUMN failure_cpu; ALTER TABLE results DROP COLUMN "
                                  "failure_elapsed; DROP TABLE sum_failures; "
                                  "CREATE INDEX results_by_app ON results (project, app_name)",
                           nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(older);
    // The version numbers themselves came with records the older
    // database did not keep: the rows read them as unknown.
    const std::string upgraded = dump_database(piecemeal);
    EXPECT_EQ(one(piecemeal, "SELECT COUNT(*) FROM sum_versions WHERE version_num <> -1"), "0");
    EXPECT_NE(one(piecemeal, "SELECT COUNT(*) FROM sum_versions WHERE metric = 'elapsed' AND n > 0"), "0");
    EXPECT_EQ(one(piecemeal, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sum_app_names', 'results_by_app')"), "0");
    EXPECT_EQ(one(piecemeal, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sum_hosts_by_version'"), "1");
    EXPECT_EQ(rows(piecemeal, "SELECT result_id, peak_working_set, peak_slot_kib FROM results ORDER BY 1"), peaks);
    store = report::open_store(report::parse_db_url(piecemeal), 5, r);
    ASSERT_TRUE(store && store->rebuild_summaries().ok());
    store.reset();
    EXPECT_EQ(dump_difference(dump_database(piecemeal), upgraded), "");
    EXPECT_EQ(one(piecemeal, "SELECT COUNT(*) FROM pragma_table_info('files') WHERE name = 'p_model'"), "1");
    // The limits and failures came with records it did not keep: unknown.
    EXPECT_EQ(one(piecemeal, "SELECT COUNT(*) FROM results WHERE fpops_est IS NOT NULL OR exit_status IS NOT NULL"),
              "0");
}

// A host described again (another processor, a GPU added) counts in the
// fleet's shape as it is described now, as a recomputation counts it.
TEST(ReportIngest, HostDescribedAgainCountsAsNow) {
    TempDir dir;
    const std::string db = dir / "r.sqlite";
    write_file(dir / "a.txt", read_file(fixture("all_kinds.txt")));
    write_file(dir / "b.txt", "hostid;303\np_model;Other CPU;8;8\nGPU;NVIDIA;1;GeForce RTX 4090;-1;128;2520\n");
    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "a.txt"}).status, 0);
    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "b.txt"}).status, 0);
    EXPECT_EQ(rows(db, "SELECT scope, key1, key2, hosts, n FROM sum_fleet WHERE hosts <> 0 AND scope IN ('cpu', "
                       "'gpu', 'gpu_hosts') ORDER BY 1, 2, 3"),
              std::vector<std::string>({"cpu|=Other CPU|=8|1|1", "gpu|=NVIDIA|=GeForce GTX 1080|1|1",
                                        "gpu|=NVIDIA|=GeForce RTX 4090|1|1", "gpu_hosts|||1|2"}));
    const std::string kept = dump_database(db);
    report::StoreResult r;
    auto store = report::open_store(report::parse_db_url(db), 5, r);
    ASSERT_TRUE(store) << r.message;
    ASSERT_TRUE(store->rebuild_summaries().ok());
    EXPECT_EQ(dump_difference(dump_database(db), kept), "");
}

int make_socket_file(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

// A host's totals leave out the measurement's own applications: another
// host's file that makes an application the measurement's, or unmakes it,
// changes them although none of the host's results changed.
TEST(ReportIngest, HostTotalsFollowWhichApplicationIsTheMeasurement) {
    const std::string descriptor = ";cpu;Alpha;crunch|Crunch;x86_64-pc-linux-gnu;;";
    const std::string other_host = "hostid;1\np_model;cpu;2;2\n1700000005;upload" + descriptor +
                                   "8256.000000;5.659221\n1700000005;duree|alpha_2" + descriptor +
                                   "5.659221;8.054720;\n1700000005;run;alpha_2_0" + descriptor + "2;\n";
    const std::string host = "hostid;2\np_model;cpu;2;2\n";
    const std::string measuring = host + "1700000000;resources;alpha_1_0" + descriptor + "1 CPUs\n";
    const std::string moved = "1700000060;resources;alpha_1_0;cpu;Beta;crunch|Crunch;x86_64-pc-linux-gnu;;1 CPUs\n";
    const struct {
        const char* step;
        std::string measuring;
        const char* other_host_totals;
    } steps[] = {
        {"not yet measured", host, "1|1|0"},
        {"measured", measuring, "0|0|0"},
        {"the measurement moved to another project", measuring + moved, "1|1|0"},
    };
    TempDir dir;
    const std::string a = dir / "out", b = dir / "alpha_1_0_r7_0", kept = dir / "kept.sqlite";
    write_file(a, other_host);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        write_file(b, s.measuring);
        ASSERT_EQ(run_report({"ingest", "--db", kept, a, b}).status, 0);
        const std::string once = dir / (std::string(s.step) + ".sqlite");
        ASSERT_EQ(run_report({"ingest", "--db", once, a, b}).status, 0);
        EXPECT_EQ(one(kept, "SELECT followed, finished, late FROM sum_host_totals WHERE host_id = 1"),
                  s.other_host_totals);
        EXPECT_EQ(dump_difference(dump_database(kept), dump_database(once)), "");
    }
}

TEST(ReportIngest, BadInputIsNamedAndNothingIsLost) {
    const std::string records = "hostid;5\np_model;cpu;1;1\n";
    const struct {
        const char* name;
        std::string content;
        int status;
        const char* message;     // in the program's output
        const char* stored;      // files row: records|bad_lines|held_bytes|problem
    } cases[] = {
        {"empty", "", 0, "empty file", "0|0|0|empty file"},
        {"truncated last line", records + "hostid;", 0, "no line feed: 7 bytes",
         "2|0|7|last line has no line feed: 7 bytes left for a later ingest"},
        {"binary junk", std::string("\x7f" "ELF\0\x01\xff\xfe;;\n", 11) + records, 0,
         "1 lines fit no record kind; first: line 1: no record kind starts like this: \xef\xbf\xbd" "ELF\xef\xbf\xbd",
         "2|1|0|NULL"},
        {"huge line", std::string(3 << 20, 'x') + "\n" + records, 0, "line longer than 1048576 bytes", "2|1|0|NULL"},
        {"not a record file", "<html>\n<body>hello</body>\n", 0, "not a record file",
         "0|2|0|not a record file: no line fits a record kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "out", c.content);
        RunOutcome run = run_report({"ingest", "--db", dir / "r.sqlite", dir / "out"});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(one(dir / "r.sqlite", "SELECT records, bad_lines, held_bytes, problem FROM files"), c.stored);
    }

    TempDir dir;
    int fd = make_socket_file(dir / "socket");  // a file open() cannot read, even as root
    write_file(dir / "good", records);
    RunOutcome run = run_report({"ingest", "--db", dir / "r.sqlite", dir / "socket", dir / "good"});
    close(fd);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("socket: cannot read: "), std::string::npos) << run.output;
    EXPECT_EQ(one(dir / "r.sqlite", "SELECT sum(records) FROM files"), "2");  // the good file still taken

    // The database itself, lying among the files, is not one of them.
    RunOutcome self = run_report({"ingest", "--db", dir / "r.sqlite", dir.path() + "/."});
    EXPECT_EQ(self.output.find("not a record file"), std::string::npos) << self.output;
    EXPECT_EQ(one(dir / "r.sqlite", "SELECT count(*) FROM files WHERE path LIKE '%sqlite%'"), "0");
}

TEST(ReportIngest, ConcurrentIngestsTakeEachFileOnce) {
    TempDir dir;
    write_fleet(dir / "fleet", 40);
    ASSERT_EQ(run_report({"ingest", "--db", dir / "one.sqlite", dir / "fleet"}).status, 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> args = {"ingest", "--db", dir / "many.sqlite", dir / "fleet"};
        if (i == 3) args.push_back(dir / "fleet/3");  // some files named twice
        pids.push_back(start_report(args, dir / "log"));
    }
    for (pid_t pid : pids) EXPECT_EQ(wait_report(pid), 0) << read_file(dir / "log");
    EXPECT_EQ(dump_difference(dump_database(dir / "many.sqlite"), dump_database(dir / "one.sqlite")), "");
}

TEST(ReportIngest, LockedDatabaseIsReportedAndWaitedFor) {
    TempDir dir;
    write_fleet(dir / "a", 2);
    write_fleet(dir / "b", 3);
    const std::string db = dir / "r.sqlite";
    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "a"}).status, 0);
    const std::string before = dump_database(db);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    RunOutcome locked = run_report({"ingest", "--db", db, "--wait", "1", dir / "b"});
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(locked.status, 2) << locked.output;
    EXPECT_NE(locked.output.find("database is locked (waited 1 s)"), std::string::npos) << locked.output;
    EXPECT_NE(locked.output.find("run the same command again to take them"), std::string::npos) << locked.output;
    EXPECT_EQ(dump_difference(dump_database(db), before), "");
    EXPECT_EQ(run_report({"ingest", "--db", db, dir / "b"}).status, 0);
}

TEST(ReportIngest, FullDiskIsReportedAndNothingHalfWritten) {
    TempDir dir;
    write_fleet(dir / "fleet", 30, 120, 8);
    const std::string db = dir / "r.sqlite";
    RunOutcome full = run_report({"ingest", "--db", db, dir / "fleet"}, 400 * 1024);
    EXPECT_EQ(full.status, 2) << full.output;
    // A file size limit stands in for a full disk: SQLite says "disk I/O
    // error" for EFBIG where ENOSPC gives "database or disk is full".
    EXPECT_NE(full.output.find("write failed: disk I/O error"), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("run the same command again to take them"), std::string::npos) << full.output;

    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "fleet"}).status, 0);
    ASSERT_EQ(run_report({"ingest", "--db", dir / "fresh.sqlite", dir / "fleet"}).status, 0);
    EXPECT_EQ(dump_difference(dump_database(db), dump_database(dir / "fresh.sqlite")), "");
}

TEST(ReportIngest, NewDatabaseIsTheOwnersAndGroupsOnly) {
    TempDir dir;
    write_fleet(dir / "fleet", 1);
    const mode_t saved = umask(0);
    RunOutcome made = run_report({"ingest", "--db", dir / "r.sqlite", dir / "fleet"});
    umask(saved);
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* name : {"r.sqlite", "r.sqlite-wal", "r.sqlite-shm"}) {
        struct stat st {};
        if (stat((dir / name).c_str(), &st) != 0) continue;  // the WAL files go at the last close
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
    // A database that is there keeps the mode its administrator gave it.
    chmod((dir / "r.sqlite").c_str(), 0660);
    ASSERT_EQ(run_report({"ingest", "--db", dir / "r.sqlite", dir / "fleet"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "r.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(ReportIngest, DatabaseUrls) {
    const struct {
        const char* url;
        bool postgresql;
        const char* location;
        const char* shown;
    } cases[] = {
        {"", false, "taskscope-report.sqlite", "taskscope-report.sqlite"},
        {"report.sqlite", false, "report.sqlite", "report.sqlite"},
        {"sqlite:///srv/r.db", false, "/srv/r.db", "/srv/r.db"},
        {"sqlite:r.db", false, "r.db", "r.db"},
        {"postgresql://boinc:s3cret@db.example/report", true, "postgresql://boinc:s3cret@db.example/report",
         "postgresql://boinc:***@db.example/report"},
        {"postgres:///report?host=/run/postgresql", true, "postgres:///report?host=/run/postgresql",
         "postgres:///report?host=/run/postgresql"},
    };
    for (const auto& c : cases) {
        report::DbTarget t = report::parse_db_url(c.url);
        EXPECT_EQ(t.postgresql, c.postgresql) << c.url;
        EXPECT_EQ(t.location, c.location) << c.url;
        EXPECT_EQ(t.shown, c.shown) << c.url;
    }
}

}  // namespace
