#include "cli/existing_store.h"

#include <sys/stat.h>

#include <cstdio>

namespace report {

namespace {

constexpr int kWaitSeconds = 30;  // for a database another process holds locked

}  // namespace

std::unique_ptr<Store> open_existing_store(const DbTarget& target) {
    struct stat st;
    if (!target.postgresql && stat(target.location.c_str(), &st) != 0) {
        std::fprintf(stderr, "taskscope-report: %s: no such database (run taskscope-report ingest first)\n",
                     target.shown.c_str());
        return nullptr;
    }
    StoreResult opened;
    std::unique_ptr<Store> store = open_store(target, kWaitSeconds, opened);
    if (!store || !opened.ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", opened.message.c_str());
        return nullptr;
    }
    return store;
}

}  // namespace report
