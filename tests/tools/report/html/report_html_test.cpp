// The HTML report: text from volunteers' hosts kept inert in the page,
// the figures drawn from a real output file, and the command's failures.
// The page itself is checked in a real browser by report_in_browser.js.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include <cmath>
#include <regex>

#include "html/html_command.h"
#include "ingest/ingest_command.h"
#include "json_writer.h"
#include "bucket_counts.h"
#include "cpu_fleet.h"
#include "db/summary_sql.h"
#include "page_writer.h"
#include "report_table.h"
#include "report_data.h"
#include "report_support.h"
#include "support/output_fleet.h"
#include "support/temp_dir.h"

namespace {

const std::string kFixture = std::string(TASKSCOPE_REPORT_FIXTURES) + "/demo_output";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string json_string(const std::string& text) {
    report_html::JsonWriter out;
    out.value(text);
    return out.text();
}

TEST(JsonWriter, TextFromHostsStaysInertInAScriptElement) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain; text|1", "\"plain; text|1\""},
        {"</script><img src=x>", "\"\\u003c/script\\u003e\\u003cimg src=x\\u003e\""},
        {"a & b \"q\" \\", "\"a \\u0026 b \\\"q\\\" \\\\\""},
        {"tab\tnl\n\x01", "\"tab\\u0009nl\\u000a\\u0001\""},
        {"Radeon\xe2\x84\xa2 \xc3\xa9", "\"Radeon\xe2\x84\xa2 \xc3\xa9\""},       // valid UTF-8 kept
        {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},                            // a line end to JavaScript
        {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},                                  // not UTF-8, truncated
        {"\xed\xa0\x80\xc0\xaf", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""},     // surrogate, overlong
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(JsonWriter, ObjectsArraysAndNumbers) {
    report_html::JsonWriter out;
    out.begin_object().key("n").value(3).key("x").value(0.25).key("none").value(std::nan(""));
    out.key("list").begin_array().value(int64_t{1}).begin_object().end_object().value("s").end_array();
    out.key("big").value(1407736.0).key("missing").value(std::optional<double>()).end_object();
    EXPECT_EQ(out.text(), "{\"n\":3,\"x\":0.25,\"none\":null,\"list\":[1,{},\"s\"],\"big\":1407736,\"missing\":null}");
}

std::string data_json(const std::string& db) {
    report::StoreResult opened;
    auto store = report::open_store(report::parse_db_url(db), 5, opened);
    EXPECT_TRUE(store && opened.ok()) << opened.message;
    if (!store) return "";
    std::string json;
    const report::StoreResult built = report_html::build_report_data(*store, {"now", "test"}, {}, json);
    EXPECT_TRUE(built.ok()) << built.message;
    return json;
}

class HtmlReport : public ::testing::Test {
protected:
    TempDir dir;
    std::string db = dir / "report.sqlite";
    std::string page = dir / "report.html";

    void ingest(const std::string& file) { ASSERT_EQ(run_ingest_command({"--db", db, file}), 0); }
    std::string data_json() { return ::data_json(db); }
};

// What the demo's run wrote: one host, four projects; Alpha's two results
// and Beta's one finished, Gamma's and the task's own still ran at the end.
TEST_F(HtmlReport, FiguresOfARealOutputFile) {
    ingest(kFixture);
    const std::string json = data_json();
    for (const char* expected : {
             "\"hosts\":1,\"cpu_model_count\":1,\"hosts_with_gpu\":0,\"projects\":4,\"results\":5,\"apps\":4",
             "\"cpu_models\":[{\"model\":\"AMD EPYC [Family 26 Model 2 Stepping 1]\",\"cores\":2,\"hosts\":1}]",
             "{\"project\":\"Alpha\",\"app\":\"crunch\",\"friendly\":\"Crunch\",\"followed\":2,\"finished\":2,\"late\":0,"
             "\"hosts\":1",
             "{\"project\":\"Gamma\",\"app\":\"slow\",\"friendly\":\"Slow\",\"followed\":1,\"finished\":0",
             // Beta: 2.047851 s of CPU in 9.264417 s, finished 167.99 hours before its deadline, 0.5 CPUs
             // claimed; charted in bins of a tenth of a decade.
             "\"project\":\"Beta\",\"app\":\"sieve\",\"friendly\":\"Sieve\",\"followed\":1,\"finished\":1,\"late\":0,"
             "\"hosts\":1,\"versions\":[{\"version\":\"(unknown)\",\"platform\":\"x86_64-pc-linux-gnu\",\"plan_class\":\"\","
             "\"followed\":1,\"finished\":1,\"buckets\":{\"elapsed\":[[7.943282347,10,1]],"
             "\"cpu_time\":[[1.995262315,2.511886432,1]]",
             "\"slack\":[[501187.2336,630957.3445,1]]},\"cpus\":{\"used, median\":0.2210447781,"
             "\"used, 90th percentile\":0.2210447781,\"claimed, median\":0.5}",
             "\"new_work\":[{\"day\":\"2026-12-15\",\"count\":2}]",
             // A version of few results: its figures themselves.
             "[\"Beta\",\"sieve\",\"(unknown)\",\"x86_64-pc-linux-gnu\",\"\",\"1\",\"1\",\"0\",\"0\",\"9.264\",\"9.264\","
             "\"9.264\",\"2.048\",",
             "[\"Beta · sieve (unknown) · x86_64-pc-linux-gnu\",\"1\",\"0\",\"9.264\",\"9.264\",\"2.048\",\"0.221 / 0.5\",",
             "\"files\":1,\"bytes\":4788,\"records\":65,\"rejected\":0",
         }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin " << json;
    }
}

// Quantiles read back from the buckets land within bucket_error() of the
// exact nearest-rank ones, on both sides of zero; values themselves give
// the exact ones, claimed processors their exact values; merging keeps
// the values only while both sides have all of theirs.
TEST(BucketCounts, QuantilesWithinTheBoundOrExact) {
    EXPECT_LT(report::bucket_error(), 0.006);
    report_html::BucketCounts counts;
    std::vector<double> values;
    for (int i = 1; i <= 1000; ++i) values.push_back(1048576.0 * std::pow(1.0137, i) + i);
    for (double v : values) counts.add(report::bucket_of(v), 1);
    for (double q : {0.0, 0.1, 0.5, 0.9, 0.99, 1.0}) {
        const double exact = values[std::max(1, static_cast<int>(std::ceil(q * 1000))) - 1];
        EXPECT_LE(std::fabs(*counts.quantile(q) - exact), report::bucket_error() * exact) << q;
    }
    for (double x : {-7200.0, -0.5, 0.0, 0.002, 3.0, 86400.0, 1.0, 10.0}) {
        const long b = report::bucket_of(x);
        EXPECT_LE(report::bucket_low(b), x) << x;
        EXPECT_GE(report::bucket_high(b), x) << x;
        if (b != 0) {
            EXPECT_LE(std::fabs(report::bucket_estimate(b) - x), report::bucket_error() * std::fabs(x) * (1 + 1e-12)) << x;
        }
    }
    report_html::BucketCounts late;
    late.add(report::bucket_of(-7200), 3);
    late.add(report::bucket_of(3600), 1);
    EXPECT_NEAR(*late.quantile(0.5), -7200, report::bucket_error() * 7200);
    late.merge(counts);
    EXPECT_EQ(late.total(), 1004);
    EXPECT_FALSE(report_html::BucketCounts().quantile(0.5));

    report_html::BucketCounts few, more;
    for (double x : {26.1, 26.4, 27.1}) few.add_value(x);
    more.add_value(26.2);
    EXPECT_EQ(*few.quantile(0.5), 26.4);
    few.merge(more);
    EXPECT_TRUE(few.exact());
    EXPECT_EQ(*few.quantile(0.5), 26.2);
    few.merge(counts);
    EXPECT_FALSE(few.exact());

    report_html::BucketCounts claimed = report_html::BucketCounts::of_millionths();
    for (int i = 0; i < 200; ++i) claimed.add(1000000, 1);  // 1 CPU each, as the summaries count it
    claimed.add(500000, 1);
    EXPECT_EQ(*claimed.quantile(0.5), 1.0);
    EXPECT_EQ(*claimed.quantile(0.0), 0.5);

    // Charts: ten bins per decade, the values near zero apart.
    report_html::BucketCounts chart;
    for (double x : {0.0, 1.0, 1.2, 9.99, -2.0}) chart.add(report::bucket_of(x), 1);
    const auto bins = chart.coarse_bins();
    ASSERT_EQ(bins.size(), 4u);
    EXPECT_LT(bins[0].high, 0);
    EXPECT_EQ(bins[1].low, -0.001);
    EXPECT_EQ(bins[2].low, 1);
    EXPECT_EQ(bins[2].n, 2);
    EXPECT_NEAR(bins[3].high, 10, 1e-9);
}

// A hand-made fleet whose answers are known. Application big: 8 hosts
// with 5 results each, 1000 s each, peaks of 100 MiB of memory and 50 MiB
// of slot, a day from receipt to finish; host 8 takes 5000 s, one result
// of host 3 is late. Host 9 followed 3 results and finished none.
// Application tiny: one result, too few for any bound. The measurement's
// own results (application measure) count for no host in trouble: host 10
// ran only those, none finished; one of host 5's is late.
class KnownFleet : public ::testing::Test {
protected:
    void SetUp() override {
        report::StoreResult r;
        store = report::open_store(report::parse_db_url(dir / "known.sqlite"), 5, r);
        ASSERT_TRUE(store) << r.message;
        std::string sql = "INSERT INTO hosts (host_id, p_model, p_ncpus, system_ncpus) VALUES (3, 'Slowpoke 3', 4, 4),"
                          " (8, 'Slowpoke 8', 2, 2), (9, 'Idle 9', 8, 8);"
                          "INSERT INTO gpus (host_id, vendor, gpu_index, name) VALUES (8, 'NVIDIA', 0, 'GT 710');";
        const int64_t day = 20000 * 86400;
        int id = 0;
        auto result = [&](int host, const char* app, double elapsed, bool late, bool finished, bool own = false) {
            ++id;
            const int64_t done = day + id * 60;
            sql += "INSERT INTO results (result_id, host_id, workunit, project, app_name, platform, plan_class, "
                   "received, deadline, first_seen, last_seen, claimed_cpus, final_cpu_time, final_elapsed, finished, "
                   "finished_at, samples, own, peak_working_set, peak_slot_kib) VALUES (" + std::to_string(id) + ", " + std::to_string(host) + ", 'wu" +
                   std::to_string(id) + "', 'P', '" + app + "', 'x86_64-pc-linux-gnu', '', " +
                   std::to_string(done - 86400) + ", " + std::to_string(late ? done - 3600 : done + 7 * 86400) + ", " +
                   std::to_string(done - 86400) + ", " + std::to_string(done) + ", 1, " +
                   std::to_string(elapsed * 0.9) + ", " + std::to_string(elapsed) + ", " + (finished ? "1" : "0") +
                   ", " + (finished ? std::to_string(done) : "NULL") + ", " + (finished ? "2" : "0") + ", " + (own ? "1" : "0") + ", " +
                   (finished ? "104857600, 51200" : "NULL, NULL") + ");";
            if (finished)
                sql += "INSERT INTO usage_samples (result_id, sample_no, working_set_bytes, slot_kib) VALUES (" +
                       std::to_string(id) + ", 0, 1048576, 1024), (" + std::to_string(id) + ", 1, 104857600, 51200);";
        };
        for (int host = 1; host <= 8; ++host)
            for (int i = 0; i < 5; ++i) result(host, "big", host == 8 ? 5000 : 1000, host == 3 && i == 0, true);
        for (int i = 0; i < 3; ++i) result(9, "big", 0, false, false);
        result(1, "tiny", 100, false, true);
        for (int i = 0; i < 3; ++i) result(10, "measure", 0, false, false, true);
        result(5, "measure", 50000, true, true, true);
        ASSERT_TRUE(run_sql(sql)) << sql;
        ASSERT_TRUE(store->rebuild_summaries().ok());
    }

    bool run_sql(const std::string& sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open((dir / "known.sqlite").c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    TempDir dir;
    std::unique_ptr<report::Store> store;
};

TEST_F(KnownFleet, BoundsFromTheMeasuredDistributions) {
    report_html::QueryRunner db(*store);
    const report_html::ReportTable bounds = report_html::bounds_table(report_html::read_versions(db));
    ASSERT_TRUE(db.status().ok()) << db.status().message;
    std::map<std::string, std::vector<std::string>> by;
    for (const auto& row : bounds.rows) by[row[1] + " " + row[2]] = row;
    ASSERT_EQ(by.size(), 6u);
    const struct {
        const char* bound;
        double value;
        const char* rule;
    } expected[] = {
        {"big rsc_memory_bound", 150, "99th percentile of peak working set × 1.5"},  // MiB
        {"big rsc_disk_bound", 100, "99th percentile of peak slot size × 2"},        // MiB
        {"big delay_bound", 1.5, "99th percentile of time from receipt to finish × 1.5"},  // days
    };
    for (const auto& e : expected) {
        const auto& row = by[e.bound];
        ASSERT_EQ(row.size(), 8u) << e.bound;
        EXPECT_NEAR(std::stod(row[4]), e.value, 0.13 * e.value) << e.bound;
        EXPECT_EQ(row[6], e.rule);
        EXPECT_EQ(row[7], "40");
    }
    for (const char* bound : {"tiny rsc_memory_bound", "tiny rsc_disk_bound", "tiny delay_bound"}) {
        EXPECT_EQ(by[bound][4], "") << bound;
        EXPECT_EQ(by[bound][6], "too few results (1 of 20 needed)") << bound;
    }
}

// The big application's work units: an estimate of 500 s and a limit of
// 2000 s at 1 GFLOPS, bounds of 200 MiB and 100 MiB; one result ends at
// the time limit, one is aborted by the volunteer before it starts. Tiny's
// limit of 10 s is raised to 12 hours, as the client raises it.
TEST_F(KnownFleet, LimitsAndErrorsAgainstTheWorkUnitsFigures) {
    ASSERT_TRUE(run_sql("UPDATE results SET fpops_est = 5e11, fpops_bound = 2e12, memory_bound = 209715200, "
                        "disk_bound = 104857600, flops = 1e9 WHERE app_name = 'big';"
                        "UPDATE results SET fpops_bound = 1e10, flops = 1e9 WHERE app_name = 'tiny';"
                        "UPDATE results SET exit_status = 197, failure_state = 3, failure_cpu = 1800, "
                        "failure_elapsed = 2000 WHERE result_id = 1;"
                        "UPDATE results SET exit_status = 203, failure_state = 6, failure_cpu = 0, "
                        "failure_elapsed = 0 WHERE result_id = 2;"
                        "UPDATE results SET exit_status = 197, failure_cpu = 7200 WHERE app_name = 'measure';"));
    ASSERT_TRUE(store->rebuild_summaries().ok());
    report_html::QueryRunner db(*store);
    const report_html::VersionSummaries versions = report_html::read_versions(db);
    const report_html::ReportTable limits = report_html::limits_table(versions);
    const report_html::ReportTable errors = report_html::errors_table(db);
    const report_html::ReportTable bounds = report_html::bounds_table(versions);
    ASSERT_TRUE(db.status().ok()) << db.status().message;

    std::map<std::string, std::map<std::string, std::string>> by_app;
    for (const auto& row : limits.rows)
        for (size_t i = 0; i < row.size(); ++i) by_app[row[1]][limits.columns[i]] = row[i];
    ASSERT_EQ(by_app.size(), 2u);  // the measurement's own is not among them
    const auto& big = by_app["big"];
    // 33 results ended well at twice the estimate, host 8's five at ten times.
    const std::map<std::string, std::string> expected = {
        {"results with limits", "43"}, {"estimate error p10", "2"}, {"estimate error p50", "2"},
        {"estimate error p90", "10"}, {"time limit max", "2.5"}, {"memory bound max", "0.5"},
        {"disk bound p99", "0.5"}, {"rsc_fpops_est in force (p50)", "500000000000"},
        {"rsc_fpops_bound in force (p50)", "2000000000000"},
        {"suggested rsc_fpops_est", "1000000000000"}, {"suggested rsc_fpops_bound", "15000000000000"},
        {"percentiles", "exact"},
    };
    for (const auto& [column, value] : expected) EXPECT_EQ(big.at(column), value) << column;
    EXPECT_EQ(by_app["tiny"]["time limit max"], "0.002315");
    EXPECT_EQ(by_app["tiny"]["estimate error p50"], "");  // no estimate known
    EXPECT_EQ(by_app["tiny"]["suggested rsc_fpops_est"], "");  // too few results

    std::vector<std::vector<std::string>> failed;
    for (const auto& row : errors.rows) failed.push_back({row[1], row[5], row[6], row[7], row[8]});
    EXPECT_EQ(failed, (std::vector<std::vector<std::string>>{{"big", "197", "time limit exceeded", "1", "0.5"},
                                                            {"big", "203", "aborted by the volunteer", "1", "0"}}));

    std::map<std::string, std::string> in_force;
    for (const auto& row : bounds.rows) in_force[row[1] + " " + row[2]] = row[3];
    EXPECT_EQ(in_force["big rsc_memory_bound"], "200");
    EXPECT_EQ(in_force["big rsc_disk_bound"], "100");
    EXPECT_EQ(in_force["big delay_bound"], "8");
    EXPECT_EQ(in_force["tiny rsc_memory_bound"], "");
}

TEST(ExitStatus, MeaningInWords) {
    const std::pair<int64_t, const char*> cases[] = {
        {197, "time limit exceeded"},
        {196, "disk limit exceeded"},
        {198, "memory limit exceeded"},
        {194, "aborted by the client"},
        {202, "aborted by the project"},
        {203, "aborted by the volunteer"},
        {200, "not started by the deadline"},
        {-1073741819, "crashed (Windows code 0xC0000005)"},
        {139, "crashed (signal 11, Segmentation fault, core dumped) or exit code 139"},
        {6, "crashed (signal 6, Aborted) or exit code 6"},
        {-185, "exit code -185"},
        {300, "exit code 300"},
    };
    for (const auto& [status, meaning] : cases) EXPECT_EQ(report_html::exit_status_meaning(status), meaning) << status;
}

TEST_F(KnownFleet, HostsInTrouble) {
    report_html::QueryRunner db(*store);
    const report_html::ReportTable hosts = report_html::outlier_hosts_table(db);
    ASSERT_TRUE(db.status().ok()) << db.status().message;
    std::vector<std::string> rows;
    for (const auto& r : hosts.rows) rows.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "|" +
                                                    r[5] + "|" + r[6] + "|" + r[8]);
    EXPECT_EQ(rows, (std::vector<std::string>{"3|Slowpoke 3|4||5|5|1|late results",
                                              "8|Slowpoke 8|2|1 × NVIDIA GT 710|5|5|0|slow",
                                              "9|Idle 9|8||3|0|0|none finished"}));
    // 5000 s against the fleet's geometric mean, host 8's own results in it:
    // 1000 s x 5^(5/40) = 1223 s, so 4.09 times, to within a bucket.
    ASSERT_EQ(hosts.rows.size(), 3u);
    EXPECT_NEAR(std::stod(hosts.rows[1][7]), 4.09, 0.27 * 4.09);
}

// The measurement's own application is left out of every figure of the
// observed ones: the page's totals and what changed, day by day and week by
// week (host 10 ran only the measurement: it reports nothing).
TEST_F(KnownFleet, MeasurementLeftOutOfTotalsAndWhatChanged) {
    report_html::QueryRunner db(*store);
    report_html::JsonWriter fleet;
    report_html::write_fleet(db, fleet);
    EXPECT_NE(fleet.text().find("\"projects\":1,\"results\":44,\"apps\":2"), std::string::npos) << fleet.text();
    report_html::TimeWindow daily, weekly;
    weekly.weekly = true;
    EXPECT_EQ(report_html::csv_text(report_html::activity_table(db, daily)),
              "day,followed,finished,late,hosts reporting\r\n2024-10-03,44,0,0,9\r\n2024-10-04,0,41,1,8\r\n");
    EXPECT_EQ(report_html::csv_text(report_html::activity_table(db, weekly)),
              "week from,followed,finished,late,hosts reporting\r\n2024-09-30,44,41,1,9\r\n");
    for (const auto& row : report_html::app_time_table(db, daily).rows) EXPECT_NE(row[2], "measure");
    EXPECT_TRUE(db.status().ok()) << db.status().message;
}

// Text from the hosts that a spreadsheet would run as a formula is shown
// as text; numbers, negative slack among them, stay numbers.
TEST(CsvText, FormulasFromHostsStayText) {
    report_html::ReportTable table;
    table.columns = {"value"};
    const struct {
        std::string in, out;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"}, {"+cmd", "'+cmd"}, {"-", "'-"}, {"\tx", "'\tx"}, {"=1,2", "\"'=1,2\""},
        {"-3.5", "-3.5"}, {"+12", "+12"}, {"-1e5", "-1e5"}, {"-.5", "-.5"}, {"plain = text", "plain = text"}, {"", ""},
        {"-1.", "-1."}, {"+.e5", "'+.e5"}, {std::string("-\0", 2), std::string("'-\0", 3)},
        // A megabyte of digits from a host is read in one pass.
        {"-" + std::string(1 << 20, '1') + "x", "'-" + std::string(1 << 20, '1') + "x"},
        {"-" + std::string(1 << 20, '1'), "-" + std::string(1 << 20, '1')},
    };
    for (const auto& c : cases) {
        table.rows = {{c.in}};
        EXPECT_EQ(report_html::csv_text(table), "value\r\n" + c.out + "\r\n") << c.in.substr(0, 40);
    }
}

// `csv NAME` writes one table; the window chooses the days of the time
// tables; a wrong name, day or option is refused.
TEST_F(HtmlReport, CsvCommandAndTimeWindow) {
    ingest(kFixture);
    RunOutcome run = run_report({"csv", "--db", db, "activity"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "day,followed,finished,late,hosts reporting\r\n2026-12-15,5,3,0,1\r\n");
    run = run_report({"csv", "--db", db, "--since", "2026-12-16", "activity"});
    EXPECT_EQ(run.output, "day,followed,finished,late,hosts reporting\r\n");
    run = run_report({"csv", "--db", db, "--until", "2026-12-15", "--per", "week", "activity"});
    EXPECT_EQ(run.output, "week from,followed,finished,late,hosts reporting\r\n2026-12-14,5,3,0,1\r\n");
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"csv", "--db", db, "nosuchtable"},
             {"csv", "--db", db, "--since", "2026-02-30", "activity"},
             {"csv", "--db", db, "--per", "month", "activity"},
             {"csv", "--db", db},
         })
        EXPECT_EQ(run_report(bad).status, 2) << bad.back();
    EXPECT_EQ(run_report({"csv", "--db", dir / "absent.sqlite", "hosts"}).status, 1);
    EXPECT_EQ(run_html_command({"--db", db, "-o", page, "--since", "2026-12-01", "--per", "day"}), 0);
}

// A project name with markup reaches the page as data only: the page has
// its own five script elements and no other.
TEST_F(HtmlReport, MarkupInRecordsCannotOpenAnElement) {
    std::string text = read_file(kFixture);
    text = std::regex_replace(text, std::regex("Alpha"), "Al</script><script>alert(1)</script><b>pha");
    write_file(dir / "hostile", text);
    ingest(dir / "hostile");
    ASSERT_EQ(run_html_command({"--db", db, "-o", page}), 0);
    const std::string html = read_file(page);
    EXPECT_EQ(count_of(html, "<script"), 5u);
    EXPECT_EQ(count_of(html, "</script"), 5u);
    EXPECT_EQ(count_of(html, "<b>pha"), 0u);
    EXPECT_NE(html.find("Al\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
}

TEST_F(HtmlReport, FailuresLeaveNoPage) {
    EXPECT_EQ(run_html_command({"--db", dir / "absent.sqlite", "-o", page}), 1);  // never created by html
    EXPECT_FALSE(file_exists(dir / "absent.sqlite"));
    EXPECT_EQ(run_html_command({"--db", db, "--bogus"}), 2);
    ingest(kFixture);
    EXPECT_EQ(run_html_command({"--db", db, "-o", dir / "no-such-dir/report.html"}), 1);
    EXPECT_FALSE(file_exists(page));
    EXPECT_FALSE(file_exists(dir / "no-such-dir/report.html.tmp"));
}

// The report's queries give the same figures on both databases: a fleet of
// generated files (restarted tasks among them) and the demo's real file.
TEST(HtmlReportOnPostgresql, SameFiguresAsSqlite) {
    PgServer server;
    if (!server.unavailable().empty()) GTEST_SKIP() << server.unavailable();
    TempDir dir;
    make_dirs(dir / "uploads");
    for (int i = 0; i < 12; ++i) {
        OutputFileShape shape;
        shape.host_id = 100 + i;
        shape.seed = static_cast<unsigned>(i + 1);
        shape.cycles = 40;
        shape.results = 6;
        shape.restarted = i % 3 == 0;
        write_file(dir / ("uploads/out_" + std::to_string(i)), make_output_file(shape));
    }
    write_file(dir / "uploads/demo", read_file(kFixture));
    const std::string sqlite = dir / "report.sqlite";
    ASSERT_EQ(run_ingest_command({"--db", sqlite, dir / "uploads"}), 0);
    ASSERT_EQ(run_ingest_command({"--db", server.url(), dir / "uploads"}), 0);
    const std::string expected = data_json(sqlite);
    EXPECT_NE(expected.find("\"hosts\":13,"), std::string::npos) << expected;
    EXPECT_EQ(data_json(server.url()), expected);
}

// The processors' long tail folds into "(other models)" beyond those
// shown, ranked by hosts then name, unknown counts first.
TEST(CpuFleet, TopModelsAndTheRestFolded) {
    using report_html::CpuFleetRow;
    const std::vector<CpuFleetRow> rows = {{"A", true, 4, 5}, {"B", true, 8, 3}, {"A", true, 8, 2},
                                           {"C", true, std::nullopt, 3}, {"(unknown)", false, 2, 1}};
    EXPECT_EQ(report_html::known_model_count(rows), 3u);
    using Hosts = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(report_html::hosts_per_model(rows), (Hosts{{"A", 7}, {"B", 3}, {"C", 3}, {"(unknown)", 1}}));
    EXPECT_EQ(report_html::top_models(rows, 2), (Hosts{{"A", 7}, {"B", 3}, {"(other models)", 4}}));
    EXPECT_EQ(report_html::top_models(rows, 4), report_html::hosts_per_model(rows));
    std::vector<std::string> cells;
    for (const auto& m : report_html::hosts_per_model_and_cores(rows, 2))
        cells.push_back(m.model + "/" + (m.cores ? std::to_string(*m.cores) : "-") + "/" + std::to_string(m.hosts));
    EXPECT_EQ(cells, (std::vector<std::string>{"A/4/5", "(other models)/-/3", "B/8/3", "A/8/2", "(other models)/2/1"}));
    using Cores = std::vector<std::pair<std::optional<int64_t>, int64_t>>;
    EXPECT_EQ(report_html::hosts_per_core_count(rows), (Cores{{std::nullopt, 3}, {2, 1}, {4, 5}, {8, 5}}));
}

TEST(PageWriter, FillsEverySlotOnce) {
    const std::string html = report_html::render_page("{\"k\":1}");
    for (const char* slot : {"{{style}}", "{{libraries}}", "{{data}}", "{{script}}"})
        EXPECT_EQ(html.find(slot), std::string::npos) << slot;
    EXPECT_EQ(count_of(html, "{\"k\":1}"), 1u);
    EXPECT_EQ(html.find("sourceMappingURL"), std::string::npos);  // the maps are not shipped
    EXPECT_NE(html.find("vegaEmbed"), std::string::npos);
}

}  // namespace
