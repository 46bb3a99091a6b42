/*
 * Runs the csv command: reads the options, finds the table's maker, opens the store, builds the
 * table and writes it as CSV. Bad arguments are refused before the store is opened. Nothing goes
 * to standard output until the whole table is built and the status of the queries has been
 * checked.
 */
#include "csv_command.h"

#include <cstdio>

#include "cli/existing_store.h"
#include "report_tables.h"

namespace {

std::string table_names() {
    std::string names;
    for (const report_html::TableMaker& t : report_html::report_tables())
        names += std::string(names.empty() ? "" : ", ") + t.name;
    return names;
}

}  // namespace

const report::Command kCsvCommand = {
    "csv",
    std::string("[--db URL] ") + report_html::kWindowUsage + " TABLE",
    {report::kDbNote, "TABLE: " + table_names()},
    run_csv_command,
};

int run_csv_command(const std::vector<std::string>& args) {
    std::string url, name, problem;
    report_html::TimeWindow window;
    for (size_t i = 0; i < args.size(); ++i) {
        // Negative means a faulty window option, with the reason in problem; positive, one that
        // has been taken; 0 leaves the argument to the tests below.
        const int taken = report_html::take_window_option(args, i, window, problem);
        if (taken < 0) return report::usage_error(kCsvCommand, problem);
        if (taken > 0) continue;
        const bool last = i + 1 == args.size();
        // A --db in last place has no value and falls through to the usage error, as does a second
        // table name.
        if (args[i] == "--db" && !last) url = args[++i];
        else if (name.empty() && !args[i].empty() && args[i][0] != '-') name = args[i];
        else return report::usage_error(kCsvCommand, report::wrong_argument(args[i], last, {"--db"}));
    }
    if (name.empty()) return report::usage_error(kCsvCommand, "which table?");
    const report_html::TableMaker* maker = report_html::table_named(name);
    if (!maker) return report::usage_error(kCsvCommand, "no table named " + name);
    std::unique_ptr<report::Store> store = report::open_existing_store(report::parse_db_url(url));
    if (!store) return 1;
    report_html::QueryRunner db(*store);
    const report_html::VersionSummaries versions = report_html::read_versions(db);
    const report_html::ReportTable table = report_html::make_table(*maker, {db, versions, window});
    if (!db.status().ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", db.status().message.c_str());
        return 1;
    }
    const std::string text = report_html::csv_text(table);
    // The output is buffered, so a full disk may show only at the flush.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::perror("taskscope-report: standard output");
        return 1;
    }
    return 0;
}
