// A host's whole output file through `taskscope-report ingest` into a
// SQLite database of its own: the database never refuses what ingest
// hands it; a second ingest of the same file changes no row; and the file
// taken in two steps, as if it grew between two ingests (cut where the
// input's hash says), ends with the rows of one ingest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "database_dump.h"
#include "db/store.h"
#include "ingest/ingest_command.h"
#include "scratch_dir.h"
#include "sqlite_plain_memory.h"

namespace {

const std::string& dir() { return scratch_dir::path("ingest"); }

void write_file(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        std::abort();
}

// A new database with the schema only. The schema is made once and copied:
// making it costs more than most ingests.
std::string empty_database(const std::string& name) {
    static const std::string made = [] {
        const std::string db = dir() + "/schema.sqlite";
        report::StoreResult opened;
        if (!report::open_store(report::parse_db_url(db), 5, opened) || !opened.ok()) std::abort();
        return db;  // closed: the whole database is in this one file
    }();
    const std::string db = dir() + "/" + name;
    for (const char* companion : {"-wal", "-shm", "-journal"}) std::remove((db + companion).c_str());
    std::error_code failed;
    std::filesystem::copy_file(made, db, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) std::abort();
    return db;
}

// Every ingest here must take its file: it is readable and only grows.
std::string ingest(const std::string& db, const std::string& file) {
    if (run_ingest_command({"--db", db, file}) != 0) std::abort();
    return dump_database(db);
}

// Says where the rows differ (seen when a crash is run again without
// -close_fd_mask), then stops.
void require_same(const std::string& rows, const std::string& expected, const char* what) {
    if (rows == expected) return;
    std::fprintf(stderr, "%s: %s\n", what, dump_difference(rows, expected).c_str());
    std::abort();
}

size_t cut_of(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
    return size == 0 ? 0 : static_cast<size_t>(h % size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite_plain_memory::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Named as BOINC names a result's output file, after a result the
    // seeds hold: that result is the task's own.
    const std::string file = dir() + "/alpha_1_0_r1804289383_0";
    write_file(file, text);
    const std::string whole = empty_database("whole.sqlite");
    const std::string once = ingest(whole, file);
    require_same(ingest(whole, file), once, "ingested again");

    const std::string grown = empty_database("grown.sqlite");
    write_file(file, text.substr(0, cut_of(data, size)));
    ingest(grown, file);
    write_file(file, text);
    require_same(ingest(grown, file), once, "ingested in two steps");
    return 0;
}
