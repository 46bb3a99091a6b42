/*
 * Opens a report database that must already exist; each failure is told on stderr and gives null,
 * so the caller has one case to test.
 */
#include "store_for_report.h"

#include <sys/stat.h>

#include <cstdio>

namespace report_html {

namespace {

constexpr int kWaitSeconds = 30;  // for a database another process holds locked

}  // namespace

std::unique_ptr<report::Store> open_existing_store(const report::DbTarget& target) {
    struct stat st;
    // A file is looked for first, so that a mistyped path gets the hint about ingest; PostgreSQL
    // has no file to check.
    if (!target.postgresql && stat(target.location.c_str(), &st) != 0) {
        std::fprintf(stderr, "taskscope-report: %s: no such database (run taskscope-report ingest first)\n",
                     target.shown.c_str());
        return nullptr;
    }
    report::StoreResult opened;
    std::unique_ptr<report::Store> store = report::open_store(target, kWaitSeconds, opened);
    if (!store || !opened.ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", opened.message.c_str());
        return nullptr;
    }
    return store;
}

}  // namespace report_html
