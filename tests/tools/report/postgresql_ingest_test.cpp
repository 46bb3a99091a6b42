// taskscope-report ingest into a real PostgreSQL server started by the
// test: the same rows as SQLite, concurrent ingests, and the server going
// away in the middle of an ingest.
#include <libpq-fe.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "report_support.h"
#include "support/output_fleet.h"
#include "support/temp_dir.h"

namespace {

void write_fleet(const std::string& dir, int files, int cycles, int results) {
    for (int i = 0; i < files; ++i) {
        OutputFileShape shape;
        shape.host_id = 100 + i;
        shape.seed = static_cast<unsigned>(i + 1);
        shape.cycles = cycles;
        shape.results = results;
        shape.restarted = i % 3 == 0;
        write_file(dir + "/" + std::to_string(i % 7) + "/out_" + std::to_string(i), make_output_file(shape));
    }
}

class PostgresqlIngest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.unavailable().empty()) GTEST_SKIP() << server_.unavailable();
    }

    // The rows the same files give in SQLite.
    std::string sqlite_reference(const std::string& path) {
        const std::string db = dir_ / "reference.sqlite";
        RunOutcome run = run_report({"ingest", "--db", db, path});
        EXPECT_EQ(run.status, 0) << run.output;
        return dump_database(db);
    }

    // Runs statements on the server; the first value of the last result.
    std::string run_sql(const std::string& sql) {
        PGconn* c = PQconnectdb((server_.url() + "&connect_timeout=2").c_str());
        PGresult* r = PQexec(c, sql.c_str());
        std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
                            : PQresultStatus(r) == PGRES_COMMAND_OK                 ? ""
                                                                                     : PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        return value;
    }

    long files_stored() {
        PGconn* c = PQconnectdb((server_.url() + "&connect_timeout=2").c_str());
        long n = -1;
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c, "SELECT count(*) FROM files");
            if (PQresultStatus(r) == PGRES_TUPLES_OK) n = std::atol(PQgetvalue(r, 0, 0));
            PQclear(r);
        }
        PQfinish(c);
        return n;
    }

    // Starts an ingest of `path` and kills the server once it has stored
    // some files and not all; returns the ingest's pid.
    pid_t ingest_then_kill_server(const std::string& path, const std::string& wait, long total) {
        pid_t pid = start_report({"ingest", "--db", server_.url(), "--wait", wait, path}, dir_ / "log");
        long stored = 0;
        for (int i = 0; i < 2000 && stored == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stored = files_stored();
            if (stored < 0) stored = 0;
        }
        server_.kill_now();
        EXPECT_GT(stored, 0);
        EXPECT_LT(stored, total) << "the ingest ended before the server was stopped";
        return pid;
    }

    TempDir dir_;
    PgServer server_;
};

TEST_F(PostgresqlIngest, SameRowsAsSqliteAndNothingTwice) {
    write_fleet(dir_ / "fleet", 30, 60, 6);
    write_file(dir_ / "fleet/real/out", read_file(std::string(TASKSCOPE_TOOLS_FIXTURES) + "/restarted_task.txt"));
    RunOutcome run = run_report({"ingest", "--db", server_.url(), dir_ / "fleet"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string stored = dump_database(server_.url());
    EXPECT_EQ(dump_difference(stored, sqlite_reference(dir_ / "fleet")), "");

    run = run_report({"ingest", "--db", server_.url(), dir_ / "fleet"});
    EXPECT_NE(run.output.find("ingested 0 files (31 unchanged)"), std::string::npos) << run.output;
    EXPECT_EQ(dump_difference(dump_database(server_.url()), stored), "");
}

// A database an earlier version made (friendly names not counted, no
// processor model per file) is brought up to date on opening; a file it
// took in part ends as in SQLite.
TEST_F(PostgresqlIngest, OlderDatabaseIsBroughtUpToDate) {
    const std::string text = read_file(std::string(TASKSCOPE_TOOLS_FIXTURES) + "/restarted_task.txt");
    const std::string file = dir_ / "out";
    write_file(file, text.substr(0, text.find('\n', text.size() / 2) + 1));
    ASSERT_EQ(run_report({"ingest", "--db", server_.url(), file}).status, 0);
    // From before the counted friendly names, the files' processor models,
    // the version numbers (summaries keyed without them), the results'
    // peaks (filled from the samples), limits and failures.
    ASSERT_EQ(run_sql("DROP TABLE sum_friendly_names; CREATE TABLE sum_app_names (project TEXT NOT NULL, "
                      "app_name TEXT NOT NULL, app_friendly TEXT NOT NULL); ALTER TABLE files DROP COLUMN p_model; "
                      "DROP TABLE sum_own_apps; DROP TABLE sum_versions; CREATE TABLE sum_versions (project TEXT "
                      "NOT NULL, app_name TEXT NOT NULL, platform TEXT NOT NULL, plan_class TEXT NOT NULL, metric "
                      "TEXT NOT NULL, bucket INTEGER NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (project, app_name, "
                      "platform, plan_class, metric, bucket)); ALTER TABLE results "
                      "DROP COLUMN version_num, DROP COLUMN own, DROP COLUMN peak_working_set, DROP COLUMN peak_slot_kib, DROP COLUMN fpops_est, DROP COLUMN fpops_bound, DROP COLUMN memory_bound, "
                      "DROP COLUMN disk_bound, DROP COLUMN flops, DROP COLUMN exit_status, DROP COLUMN failure_state, "
                      "DROP COLUMN failure_cpu, DROP COLUMN failure_elapsed; DROP TABLE sum_failures; "
                      "CREATE INDEX results_by_app ON results "
                      "(project, app_name)"),
              "");
    write_file(file, text);
    RunOutcome run = run_report({"ingest", "--db", server_.url(), file});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(dump_difference(dump_database(server_.url()), sqlite_reference(file)), "");
    EXPECT_EQ(run_sql("SELECT to_regclass('sum_app_names') IS NULL AND to_regclass('results_by_app') IS NULL"), "t");
}

TEST_F(PostgresqlIngest, ConcurrentIngestsTakeEachFileOnce) {
    write_fleet(dir_ / "fleet", 40, 60, 6);
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) pids.push_back(start_report({"ingest", "--db", server_.url(), dir_ / "fleet"}, dir_ / "log"));
    for (pid_t pid : pids) EXPECT_EQ(wait_report(pid), 0) << read_file(dir_ / "log");
    EXPECT_EQ(dump_difference(dump_database(server_.url()), sqlite_reference(dir_ / "fleet")), "");
}

TEST_F(PostgresqlIngest, ServerGoneMidIngestLeavesNoHalfWrittenFile) {
    const int files = 800;
    write_fleet(dir_ / "fleet", files, 30, 4);
    pid_t pid = ingest_then_kill_server(dir_ / "fleet", "1", files);
    EXPECT_EQ(wait_report(pid), 2);
    const std::string log = read_file(dir_ / "log");
    EXPECT_NE(log.find("files of this step not ingested (nothing of them written)"), std::string::npos) << log;

    ASSERT_TRUE(server_.start());
    // Whatever the server kept is whole: the rest goes in without a clash
    // and the result is the same as one ingest.
    RunOutcome run = run_report({"ingest", "--db", server_.url(), dir_ / "fleet"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(dump_difference(dump_database(server_.url()), sqlite_reference(dir_ / "fleet")), "");
}

TEST_F(PostgresqlIngest, ServerBackWithinTheWaitIsConnectedAgain) {
    const int files = 800;
    write_fleet(dir_ / "fleet", files, 30, 4);
    pid_t pid = ingest_then_kill_server(dir_ / "fleet", "60", files);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(server_.start());
    EXPECT_EQ(wait_report(pid), 0);
    const std::string log = read_file(dir_ / "log");
    EXPECT_NE(log.find("connecting again"), std::string::npos) << log;
    EXPECT_EQ(dump_difference(dump_database(server_.url()), sqlite_reference(dir_ / "fleet")), "");
}

}  // namespace
