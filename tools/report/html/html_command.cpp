// taskscope-report html: reads the report database and writes one
// self-contained page. The page is written beside its final name and
// renamed into place, so a reader never sees half a page.
#include "html/html_command.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/existing_store.h"
#include "db/store.h"
#include "page_writer.h"
#include "report_data.h"

namespace {

constexpr const char* kDefaultPage = "report.html";

// The temporary file lies in the same directory as the page, so the rename stays within one file
// system. On failure the temporary file is removed and a page already at `path` is left as it was.
bool write_file(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The order matters: fclose runs first, so the file is closed even after a short write, and
    // buffered data may fail to reach the disk only then. The rename is tried only when both the
    // write and the close succeeded.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

const report::Command kHtmlCommand = {
    "html",
    std::string("[--db URL] [-o FILE] ") + report_html::kWindowUsage,
    {report::kDbNote, std::string("FILE: the page (default ") + kDefaultPage + ")"},
    run_html_command,
};

// Returns 0 once the page is in place, 1 when the store, the queries or the file fail, and
// usage_error's result for bad arguments.
int run_html_command(const std::vector<std::string>& args) {
    std::string url, output = kDefaultPage;
    report_html::TimeWindow window;
    std::string problem;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        // The window options are tried first: a negative result is a bad option described in
        // `problem`, a positive one means the argument was taken, and 0 leaves it to the options
        // below.
        const int taken = report_html::take_window_option(args, i, window, problem);
        if (taken < 0) return report::usage_error(kHtmlCommand, problem);
        if (taken > 0) continue;
        // The increment steps over the value. An option given twice keeps its last value, and one
        // that stands last without a value falls through to the usage error.
        if (args[i] == "--db" && has_value) url = args[++i];
        else if ((args[i] == "-o" || args[i] == "--output") && has_value) output = args[++i];
        else
            return report::usage_error(kHtmlCommand,
                                       report::wrong_argument(args[i], !has_value, {"--db", "-o", "--output"}));
    }
    // A steady clock, so a change of the system time cannot distort the duration; it covers
    // opening the store, the queries, rendering and writing.
    const auto started = std::chrono::steady_clock::now();
    const report::DbTarget target = report::parse_db_url(url);
    std::unique_ptr<report::Store> store = report::open_existing_store(target);
    if (!store) return 1;
    std::string data;
    const report_html::ReportInfo info{report_html::utc_text(std::time(nullptr)), target.shown};
    const report::StoreResult built = report_html::build_report_data(*store, info, window, data);
    // Checked before anything is rendered, because after a failed query the data would hold zeros
    // and empty lists; the previous page stays.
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
