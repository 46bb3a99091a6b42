#include "csv_command.h"

#include <cstdio>

#include "report_data.h"
#include "store_for_report.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: taskscope-report csv [--db URL] %s NAME\n"
                 "NAME: versions, bounds, hosts, activity, app_time, platforms, cpu_models, processors, gpus\n",
                 report_html::kWindowUsage);
    return 2;
}

}  // namespace

int run_csv_command(const std::vector<std::string>& args) {
    std::string url, name;
    report_html::TimeWindow window;
    for (size_t i = 0; i < args.size(); ++i) {
        const int taken = report_html::take_window_option(args, i, window);
        if (taken < 0) return usage();
        if (taken > 0) continue;
        if (args[i] == "--db" && i + 1 < args.size()) url = args[++i];
        else if (name.empty() && !args[i].empty() && args[i][0] != '-') name = args[i];
        else return usage();
    }
    if (name.empty()) return usage();
    std::unique_ptr<report::Store> store = report_html::open_existing_store(report::parse_db_url(url));
    if (!store) return 1;
    report_html::QueryRunner db(*store);
    const report_html::VersionSummaries versions = report_html::read_versions(db);
    for (const report_html::ReportTable& t : report_html::all_tables(db, versions, window)) {
        if (t.name != name) continue;
        if (!db.status().ok()) break;
        const std::string text = report_html::csv_text(t);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::perror("taskscope-report: standard output");
            return 1;
        }
        return 0;
    }
    if (!db.status().ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", db.status().message.c_str());
        return 1;
    }
    std::fprintf(stderr, "taskscope-report: no table named %s\n", name.c_str());
    return usage();
}
