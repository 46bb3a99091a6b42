// The HTML report: text from volunteers' hosts kept inert in the page,
// the figures drawn from a real output file, and the command's failures.
// The page itself is checked in a real browser by report_in_browser.js.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "html/html_command.h"
#include "ingest/ingest_command.h"
#include "json_writer.h"
#include "life_bands.h"
#include "page_writer.h"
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
    const report::StoreResult built = report_html::build_report_data(*store, {"now", "test"}, json);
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
             "{\"project\":\"Alpha\",\"app\":\"crunch\",\"friendly\":\"Crunch\",\"followed\":2,\"finished\":2,\"hosts\":1",
             "{\"project\":\"Beta\",\"app\":\"sieve\",\"friendly\":\"Sieve\",\"followed\":1,\"finished\":1",
             "{\"project\":\"Gamma\",\"app\":\"slow\",\"friendly\":\"Slow\",\"followed\":1,\"finished\":0",
             // Beta: 2.047851 s of CPU in 9.264417 s, finished 167.99 hours before its deadline.
             "\"median_efficiency\":0.2210447781,\"efficiency\":[{\"lo\":0.22,\"results\":1}],\"slack\":[{\"lo\":167,\"results\":1}]",
             "\"claimed\":[{\"resources\":\"0.5 CPUs\",\"results\":1}]",
             "\"new_work\":[{\"day\":\"2026-12-15\",\"count\":2}]",
             "{\"kind\":\"application\",\"count\":1,\"min\":143512,\"q25\":143512,\"q50\":143512",
             "\"files\":1,\"bytes\":4788,\"records\":65,\"rejected\":0",
         }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\nin " << json;
    }
    // Alpha's first slot sizes: 13.9189 and 14.3564 KiB, to within a bin.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json, m, std::regex(
        "\\{\"metric\":\"slot_size\",\"pos\":0,\"results\":2,\"q10\":([0-9.]+),\"q25\":[0-9.]+,\"q50\":[0-9.]+,\"q75\":([0-9.]+)")));
    EXPECT_NEAR(std::stod(m[1]), 13.9189 * 1024, 0.03 * 13.9189 * 1024);
    EXPECT_NEAR(std::stod(m[2]), 14.3564 * 1024, 0.03 * 14.3564 * 1024);
}

// Quantiles read from the database's logarithmic bins land within a bin
// (5 %) of the exact ones; each application and point of life on its own.
TEST(LifeBands, QuantilesFromBinnedCounts) {
    std::vector<report_html::TextRow> rows;
    auto row = [&](const char* app, int point, double bytes, int count) {
        const double bin = std::floor(std::log(bytes + 1) * 20);
        rows.push_back({std::string("P"), std::string(app), std::to_string(point), std::to_string(bin), std::to_string(count)});
    };
    for (int mib = 1; mib <= 100; ++mib) row("a", 0, mib * 1048576.0, 1);  // 1..100 MiB, one sample each
    row("a", 10, 0, 3);
    row("b", 0, 4096, 1);
    const std::vector<report_html::LifeBand> bands = report_html::life_bands(rows);
    ASSERT_EQ(bands.size(), 3u);
    const double expected[5] = {10, 25, 50, 75, 90};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(bands[0].q[i] / 1048576, expected[i], 0.05 * expected[i]) << i;
    EXPECT_EQ(bands[0].samples, 100);
    EXPECT_EQ(bands[1].pos, 1);
    EXPECT_EQ(bands[1].q[4], 0);  // all zero bytes
    EXPECT_EQ(bands[2].app, "b");
    EXPECT_NEAR(bands[2].q[2], 4096, 0.05 * 4096);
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

TEST(PageWriter, FillsEverySlotOnce) {
    const std::string html = report_html::render_page("{\"k\":1}");
    for (const char* slot : {"{{style}}", "{{libraries}}", "{{data}}", "{{script}}"})
        EXPECT_EQ(html.find(slot), std::string::npos) << slot;
    EXPECT_EQ(count_of(html, "{\"k\":1}"), 1u);
    EXPECT_EQ(html.find("sourceMappingURL"), std::string::npos);  // the maps are not shipped
    EXPECT_NE(html.find("vegaEmbed"), std::string::npos);
}

}  // namespace
