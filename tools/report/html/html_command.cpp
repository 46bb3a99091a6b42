// taskscope-report html [--db URL] [-o FILE]: reads the report database
// and writes one self-contained page. The page is written beside its
// final name and renamed into place, so a reader never sees half a page.
#include "html/html_command.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "db/store.h"
#include "page_writer.h"
#include "report_data.h"

namespace {

constexpr int kWaitSeconds = 30;  // for a database another process holds locked

int usage() {
    std::fprintf(stderr, "usage: taskscope-report html [--db URL] [-o report.html]\n");
    return 2;
}

bool write_file(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int run_html_command(const std::vector<std::string>& args) {
    std::string url, output = "report.html";
    for (size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--db" && has_value) url = args[++i];
        else if ((args[i] == "-o" || args[i] == "--output") && has_value) output = args[++i];
        else return usage();
    }
    const auto started = std::chrono::steady_clock::now();
    const report::DbTarget target = report::parse_db_url(url);
    struct stat st;
    if (!target.postgresql && stat(target.location.c_str(), &st) != 0) {
        std::fprintf(stderr, "taskscope-report: %s: no such database (run taskscope-report ingest first)\n",
                     target.shown.c_str());
        return 1;
    }
    report::StoreResult opened;
    std::unique_ptr<report::Store> store = report::open_store(target, kWaitSeconds, opened);
    if (!store || !opened.ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", opened.message.c_str());
        return 1;
    }
    std::string data;
    const report_html::ReportInfo info{report_html::utc_text(std::time(nullptr)), target.shown};
    const report::StoreResult built = report_html::build_report_data(*store, info, data);
    if (!built.ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", built.message.c_str());
        return 1;
    }
    const std::string page = report_html::render_page(data);
    if (!write_file(output, page)) {
        std::perror(("taskscope-report: " + output).c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Report written: %s (%.2f MB, data %.0f KB) in %.2f s\n", output.c_str(), page.size() / 1e6,
                data.size() / 1e3, seconds);
    return 0;
}
