// taskscope-report's commands as a user meets them: one table of usages
// behind --help, each command's own --help and its usage errors; every
// table of the page to be had with csv; own-result finishing the task's own
// result with the figures the project's server holds of it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "db/store.h"
#include "report_support.h"
#include "support/output_fleet.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A query's first value, as text ("" for none).
std::string value_of(const std::string& db, const std::string& sql) {
    report::StoreResult opened;
    auto store = report::open_store(report::parse_db_url(db), 5, opened);
    std::vector<report::TextRow> rows;
    if (!store || !store->query(sql, rows).ok() || rows.empty() || rows[0].empty()) return "";
    return rows[0][0].value_or("NULL");
}

const char* const kCommands[] = {"ingest", "html", "csv", "own-result"};

TEST(ReportCommands, HelpAndEachCommandsUsageAgree) {
    const RunOutcome help = run_report({"--help"});
    ASSERT_EQ(help.status, 0) << help.output;
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        const RunOutcome own = run_report({command, "--help"});
        EXPECT_EQ(own.status, 0);
        const std::vector<std::string> lines = lines_of(own.output);
        ASSERT_FALSE(lines.empty());
        const std::string usage = "usage: taskscope-report " + std::string(command) + " ";
        ASSERT_EQ(lines[0].rfind(usage, 0), 0u) << lines[0];
        // The same line in the whole help, and each of its notes.
        EXPECT_NE(help.output.find(lines[0].substr(7) + "\n"), std::string::npos) << help.output;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(help.output.find("\n" + lines[i] + "\n"), std::string::npos) << lines[i];
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"report"}}) {
        const RunOutcome wrong = run_report(args);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.output.find(help.output), std::string::npos) << wrong.output;
    }
}

// A usage error says why, then gives the command's usage; it opens no database.
TEST(ReportCommands, UsageErrorsSayWhyAndChangeNothing) {
    TempDir dir;
    const std::string db = dir / "report.sqlite";
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"html", "--db", db, "--since", "2026-13-01"}, "--since 2026-13-01: not a day (YYYY-MM-DD)"},
        {{"html", "--db", db, "--per", "month"}, "--per month: neither day nor week"},
        {{"html", "--db", db, "--until"}, "--until needs a value"},
        {{"html", "--db", db, "-o"}, "-o needs a value"},
        {{"html", "--db", db, "--bogus"}, "no option --bogus"},
        {{"csv", "--db", db}, "which table?"},
        {{"csv", "--db", db, "nosuchtable"}, "no table named nosuchtable"},
        {{"csv", "--db", db, "hosts", "versions"}, "unexpected argument versions"},
        {{"ingest", "--db", db, "--wait", "-1", dir.path()}, "--wait -1: seconds from 0 to 86400"},
        {{"ingest", "--db", db}, "which files?"},
        {{"own-result", "--db", db, "--host", "1"}, "--workunit is needed"},
        {{"own-result", "--db", db, "--host", "1", "--workunit", "w", "--elapsed", "x", "--cpu-time", "1",
          "--reported", "1"},
         "--elapsed x: not a number of 0 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const RunOutcome run = run_report(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output.rfind("taskscope-report: " + std::string(c.reason) + "\nusage: taskscope-report " +
                                       c.args[0] + " ",
                                   0),
                  0u)
            << run.output;
        EXPECT_FALSE(file_exists(db));
    }
    // A first ingest of nothing there names it and leaves no empty database.
    const RunOutcome none = run_report({"ingest", "--db", db, dir / "nosuchdir"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, "taskscope-report: " + (dir / "nosuchdir") + ": No such file or directory\n");
    EXPECT_FALSE(file_exists(db));
}

// csv knows every table the page shows, and only those.
TEST(ReportCommands, EveryTableOfThePageComesByCsv) {
    TempDir dir;
    const std::string db = dir / "report.sqlite";
    OutputFileShape shape;
    shape.own_result = "scope_1_0";
    shape.cycles = 30;
    write_file(dir / "files/scope_1_0_r5_0", make_output_file(shape));
    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "files"}).status, 0);
    ASSERT_EQ(run_report({"html", "--db", db, "-o", dir / "report.html"}).status, 0);
    const std::string page = read_file(dir / "report.html");
    std::set<std::string> shown;
    const std::string mark = "{\"name\":\"";
    for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        if (page.compare(page.find('"', start), 10, "\",\"title\":") == 0)
            shown.insert(page.substr(start, page.find('"', start) - start));
    }
    std::set<std::string> listed;
    for (const std::string& line : lines_of(run_report({"csv", "--help"}).output)) {
        if (line.rfind("TABLE: ", 0) != 0) continue;
        std::istringstream names(line.substr(7));
        for (std::string name; std::getline(names >> std::ws, name, ',');) listed.insert(name);
    }
    EXPECT_EQ(shown.size(), 12u);
    EXPECT_EQ(listed, shown);
    for (const std::string& name : shown) EXPECT_EQ(run_report({"csv", "--db", db, name}).status, 0) << name;
}

// The task's own result is still running in its own file: own-result
// finishes it with the server's figures, so that its cost shows from the
// first result back. A later task's file that saw it end gives the records'
// finish, which takes the server's place: the database ends as if the
// server's had never been, on both databases.
class OwnResult : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::unique_ptr<PgServer> server;

    // The first task's file (host 3, work unit "scopep") and the second's,
    // which saw the first one's result finish.
    void SetUp() override {
        if (GetParam()) {
            server = std::make_unique<PgServer>();
            if (!server->unavailable().empty()) GTEST_SKIP() << server->unavailable();
        }
        for (const char* own : {"scopep_0", "scope_0"}) {
            OutputFileShape shape;
            shape.host_id = 3;
            shape.own_result = own;
            shape.cycles = 30;
            write_file(dir / (std::string(own) + "_r7_0"), make_output_file(shape));
        }
    }

    std::string db() const { return server ? server->url() : dir / "report.sqlite"; }

    RunOutcome finish(const std::string& workunit) {
        return run_report({"own-result", "--db", db(), "--host", "3", "--workunit", workunit, "--elapsed", "7200",
                           "--cpu-time", "12.25", "--reported", "1800000000", "--peak-working-set", "52428800",
                           "--peak-disk", "1048576"});
    }

    // The measurement's row of the task's version (the previous task's
    // result it saw end has no version record), by column title.
    std::map<std::string, std::string> measurement() {
        const std::vector<std::string> lines = lines_of(run_report({"csv", "--db", db(), "measurement"}).output);
        std::map<std::string, std::string> row;
        if (lines.size() != 3) return row;
        std::istringstream titles(lines[0]), cells(lines[2]);
        for (std::string t, c; std::getline(titles, t, ',') && std::getline(cells, c, ',');) row[t] = c;
        return row;
    }
};

TEST_P(OwnResult, ServersFiguresUntilTheRecordsFinishIt) {
    ASSERT_EQ(run_report({"ingest", "--db", db(), dir / "scopep_0_r7_0"}).status, 0);
    const std::string reference = dir / "reference.sqlite";
    ASSERT_EQ(run_report({"ingest", "--db", reference, dir / "scopep_0_r7_0", dir / "scope_0_r7_0"}).status, 0);
    EXPECT_EQ(measurement()["finished"], "0");

    RunOutcome run = finish("scopep");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "own result of work unit scopep on host 3: finished as the project has it\n");
    EXPECT_EQ(value_of(db(), "SELECT COUNT(*) FROM results WHERE workunit = 'scopep' AND finished = 1 AND "
                             "server_finish = 1 AND final_elapsed = 7200 AND final_cpu_time = 12.25 AND "
                             "finished_at = 1800000000 AND peak_working_set = 52428800 AND peak_slot_kib = 1024"),
              "1");
    std::map<std::string, std::string> row = measurement();
    const struct {
        const char* column;
        const char* value;
    } cells[] = {{"version", "1.00"},         {"finished", "1"},       {"elapsed p50 (s)", "7200"},
                 {"CPU time p50 (s)", "12.25"}, {"CPUs used p50", "0.001701"}, {"working set p50 (MiB)", "50"},
                 {"slot size p50 (MiB)", "1"}};
    for (const auto& c : cells) EXPECT_EQ(row[c.column], c.value) << c.column;

    // Its summaries are a recomputation's.
    const std::string finished = dump_database(db());
    {
        report::StoreResult opened;
        auto store = report::open_store(report::parse_db_url(db()), 5, opened);
        ASSERT_TRUE(store && store->rebuild_summaries().ok()) << opened.message;
    }
    EXPECT_EQ(dump_difference(dump_database(db()), finished), "");

    run = finish("scopep");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "own result of work unit scopep on host 3: already finished, kept\n");
    run = finish("nosuchwu");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "taskscope-report: no own result of work unit nosuchwu on host 3 (ingest its output file "
                          "first)\n");

    ASSERT_EQ(run_report({"ingest", "--db", db(), dir / "scope_0_r7_0"}).status, 0);
    EXPECT_EQ(value_of(db(), "SELECT COUNT(*) FROM results WHERE server_finish IS NOT NULL"), "0");
    EXPECT_EQ(dump_difference(dump_database(db()), dump_database(reference)), "");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, OwnResult, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

// A database whose hosts reporting per day were not kept per application
// gets them made anew on opening.
TEST(ReportCommands, OlderHostDaysAreMadeAnew) {
    TempDir dir;
    const std::string db = dir / "report.sqlite";
    OutputFileShape shape;
    shape.own_result = "scope_1_0";
    write_file(dir / "scope_1_0_r5_0", make_output_file(shape));
    ASSERT_EQ(run_report({"ingest", "--db", db, dir / "scope_1_0_r5_0"}).status, 0);
    const std::string current = dump_database(db);
    {
        report::StoreResult opened;
        auto store = report::open_store(report::parse_db_url(db), 5, opened);
        std::vector<report::TextRow> none;
        ASSERT_TRUE(store && store->query("DROP TABLE sum_host_days", none).ok());
        ASSERT_TRUE(store->query("CREATE TABLE sum_host_days (day BIGINT NOT NULL, host_id BIGINT NOT NULL, "
                                 "n BIGINT NOT NULL, PRIMARY KEY (day, host_id))", none).ok());
        ASSERT_TRUE(store->query("INSERT INTO sum_host_days VALUES (1, 1, 1)", none).ok());
    }
    EXPECT_EQ(value_of(db, "SELECT COUNT(*) FROM sum_host_days WHERE project IS NOT NULL AND n > 0"),
              value_of(db, "SELECT COUNT(*) FROM sum_host_days"));
    EXPECT_EQ(dump_difference(dump_database(db), current), "");
}

}  // namespace
