/*
 * Runs the ingest command: it walks the given paths, asks the database in chunks what it already
 * holds of them, loads only what is new and writes it in batches, one transaction each. A lost
 * connection or a write overtaken by another process makes the batch be built again from the
 * database's present state. Once a database failure is recorded the walk stops, while trouble with
 * a single path only changes the exit status. Totals grow after a write succeeds, apart from the
 * count of unchanged files.
 */
#include "ingest/ingest_command.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "db/store.h"
#include "ingest/file_loader.h"
#include "ingest/file_walk.h"
#include "ingest/progress.h"
#include "ingest/text_clean.h"

namespace report {
namespace {

constexpr size_t kChunkFiles = 256;             // paths whose state is asked for at once
constexpr size_t kBatchBytes = 16 * 1024 * 1024;  // rows held before they are written
constexpr int kStaleRetries = 5;

struct Options {
    std::string db;
    int wait_seconds = 60;
    std::vector<std::string> paths;
};

// Empty when the arguments are right, else why not.
std::string parse_options(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--db" || a == "--wait") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (a == "--db") {
                o.db = value;
            } else {
                char* end = nullptr;
                long v = std::strtol(value.c_str(), &end, 10);
                // `*end` is not zero when other text follows the digits, as in "5s"; a number too
                // large for long comes back as its limit and fails the range check.
                if (*end || v < 0 || v > 86400) return "--wait " + value + ": seconds from 0 to 86400";
                o.wait_seconds = static_cast<int>(v);
            }
        } else if (a.compare(0, 5, "--db=") == 0) {
            o.db = a.substr(5);
        } else if (a == "--" ) {
            // Everything after "--" is a path, even when it begins with a dash.
            o.paths.insert(o.paths.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-') {
            return wrong_argument(a, i + 1 == args.size(), {"--db", "--wait"});
        } else {
            o.paths.push_back(a);
        }
    }
    return o.paths.empty() ? "which files?" : "";
}

// A first ingest into a SQLite file whose paths all fail names them and
// leaves no empty database behind.
bool none_there(const std::string& database, const std::vector<std::string>& paths) {
    struct stat st;
    // An existing database, or a single path that can be found, lets the ingest go ahead.
    // Otherwise each root yields a problem in the walk below, which is then printed.
    if (stat(database.c_str(), &st) == 0) return false;
    for (const std::string& p : paths)
        if (stat(p.c_str(), &st) == 0) return false;
    FileWalk walk(paths);
    std::string path, problem;
    while (walk.next(path, problem)) std::fprintf(stderr, "taskscope-report: %s\n", problem.c_str());
    return true;
}

class Ingest {
public:
    Ingest(Store& store, const DbTarget& target, int wait_seconds)
        : store_(store), target_(target), wait_seconds_(wait_seconds) {}

    // Gives 0 when all went well, 1 when a path could not be walked or taken, and 2 when the
    // database failed, which outranks 1.
    int run(const std::vector<std::string>& roots) {
        FileWalk walk(roots);
        std::vector<std::string> chunk;
        std::string path, problem;
        std::set<std::string> in_chunk;  // a path named twice is taken once
        while (!failed_ && walk.next(path, problem)) {
            if (!problem.empty()) {
                note(problem);
                status_ = 1;
                continue;
            }
            // A chunk's states are fetched together, so a path in it twice would be loaded twice
            // from the same offset. The set can be emptied between chunks, because the earlier
            // chunk is written before the next is looked up.
            if (!in_chunk.insert(path).second || is_database_file(path)) continue;
            chunk.push_back(path);
            if (chunk.size() == kChunkFiles) {
                in_chunk.clear();
                take_chunk(chunk);
            }
        }
        if (!failed_) take_chunk(chunk);
        progress_.done();
        summary();
        return failed_ ? 2 : status_;
    }

private:
    Store& store_;
    const DbTarget& target_;
    int wait_seconds_;
    Progress progress_;
    int status_ = 0;
    bool failed_ = false;
    int64_t files_ = 0, unchanged_ = 0, records_ = 0, bytes_ = 0, bad_ = 0, duplicates_ = 0;

    // The SQLite database and its companions, when they lie among the files.
    bool is_database_file(const std::string& path) const {
        if (target_.postgresql) return false;
        // Worked out once, and made absolute and normal like the walk's paths, so that comparing
        // text is enough.
        static const std::string db = std::filesystem::absolute(target_.location).lexically_normal().string();
        return path.compare(0, db.size(), db) == 0 &&
               (path.size() == db.size() || path == db + "-wal" || path == db + "-shm" || path == db + "-journal");
    }

    static void note(const std::string& text) { std::fprintf(stderr, "taskscope-report: %s\n", text.c_str()); }

    void fail(const StoreResult& r, const std::vector<std::string>& paths) {
        note(r.message);
        if (!paths.empty())
            note(std::to_string(paths.size()) + " files of this step not ingested (nothing of them written), first " +
                 paths.front() + "; run the same command again to take them");
        // Ends the run: the walk loop and the final chunk both test this flag.
        failed_ = true;
    }

    // Loads one file into `batch` and says what there is to say about it.
    void load(const std::string& path, const std::optional<StoredFile>& state, Batch& batch) {
        LoadOutcome out = load_file(path, state, batch);
        if (out.status == LoadStatus::Unchanged) ++unchanged_;
        if (!out.message.empty()) note(path + ": " + out.message);
        if (out.status == LoadStatus::NotTaken) status_ = 1;
    }

    // The paths as the database knows them.
    static std::vector<std::string> keys(const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& p : paths) out.push_back(clean_text(p));
        return out;
    }

    // Loads the files again, silently, from the database's present state.
    bool reload(const std::vector<std::string>& paths, Batch& batch) {
        std::vector<std::optional<StoredFile>> states;
        batch = Batch();
        if (!store_.file_states(keys(paths), states).ok()) return false;
        // Calls load_file directly rather than through load(), so that messages are not repeated
        // nor unchanged files counted twice.
        for (size_t i = 0; i < paths.size(); ++i) load_file(paths[i], states[i], batch);
        return true;
    }

    // `states[i]` belongs to `chunk[i]`, so the order of both must stay the same. When the
    // connection is lost the states are asked for once more after reconnecting, and a further
    // failure ends the run.
    void take_chunk(std::vector<std::string>& chunk) {
        std::vector<std::optional<StoredFile>> states;
        StoreResult r = store_.file_states(keys(chunk), states);
        if (r.status == StoreStatus::Lost) {
            note(r.message + "; connecting again");
            if (reconnect(r)) r = store_.file_states(keys(chunk), states);
        }
        if (!r.ok()) return fail(r, chunk);
        // Split where the rows grow large; each part is one transaction.
        std::vector<std::string> part;
        Batch batch;
        for (size_t i = 0; i < chunk.size(); ++i) {
            load(chunk[i], states[i], batch);
            part.push_back(chunk[i]);
            // The limit is tested after a file is loaded, so a batch can pass it by that file's
            // rows. A successful write() empties both `batch` and `part` for the next round.
            if (batch.approx_bytes > kBatchBytes && !write(batch, part)) return;
            progress_.update(files_ + unchanged_, records_, bytes_);
        }
        if (!part.empty()) write(batch, part);
        chunk.clear();
    }

    // Writes a batch, loading its files again when another process took
    // part of them meanwhile or the connection had to be opened again.
    bool write(Batch& batch, std::vector<std::string>& paths) {
        // Attempts run from 0 to kStaleRetries, so a batch is tried at most six times, lost and
        // stale results sharing the count.
        for (int attempt = 0;; ++attempt) {
            StoreResult r = batch.empty() ? StoreResult{} : store_.write(batch);
            if (r.ok()) break;
            if (r.status == StoreStatus::Lost && attempt < kStaleRetries) {
                note(r.message + "; connecting again");
                if (!reconnect(r)) return fail(r, paths), false;
            } else if (r.status != StoreStatus::Stale || attempt == kStaleRetries) {
                return fail(r, paths), false;
            }
            // After a lost connection it is unknown whether the write went through. Loading from
            // the database's state settles it: files that were written come back unchanged and add
            // nothing.
            if (!reload(paths, batch)) return fail(r, paths), false;
        }
        // Counted only here, so that batches built again or never written do not enter the totals.
        for (const FileEntry& f : batch.files) {
            ++files_;
            records_ += f.records;
            bytes_ += f.new_offset - f.start_offset;
            bad_ += f.bad_lines;
            duplicates_ += f.duplicate_groups;
        }
        progress_.update(files_ + unchanged_, records_, bytes_);
        batch = Batch();
        paths.clear();
        return true;
    }

    // Tries to reach the database again for up to the wait time.
    bool reconnect(StoreResult& r) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds_);
        // The deadline is tested after an attempt, so even a wait of 0 tries once. `r` keeps the
        // last result for the caller's message.
        for (;;) {
            r = store_.reconnect();
            if (r.ok()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // Also printed after a failure, when it tells what had been written by then. Megabytes are
    // 10^6 bytes, and the rates are 0 when no time was measured.
    void summary() const {
        double seconds = progress_.seconds();
        double mb = bytes_ / 1e6;
        std::printf("ingested %lld files (%lld unchanged) into %s %s: %lld records, %.1f MB in %.1f s "
                    "(%.1f MB/s, %.0f records/s); %lld lines fit no record kind; %lld duplicate finish groups dropped\n",
                    static_cast<long long>(files_), static_cast<long long>(unchanged_), store_.kind(),
                    target_.shown.c_str(), static_cast<long long>(records_), mb, seconds,
                    seconds > 0 ? mb / seconds : 0.0, seconds > 0 ? records_ / seconds : 0.0,
                    static_cast<long long>(bad_), static_cast<long long>(duplicates_));
        std::fflush(stdout);
    }
};

}  // namespace
}  // namespace report

const report::Command kIngestCommand = {
    "ingest", "[--db URL] [--wait SECONDS] PATH...", {report::kDbNote}, run_ingest_command};

int run_ingest_command(const std::vector<std::string>& args) {
    report::Options options;
    const std::string problem = report::parse_options(args, options);
    if (!problem.empty()) return report::usage_error(kIngestCommand, problem);
    report::DbTarget target = report::parse_db_url(options.db);
    // This check must come before open_store(), or a database could be created for paths that do
    // not exist.
    if (!target.postgresql && report::none_there(target.location, options.paths)) return 1;
    report::StoreResult opened;
    std::unique_ptr<report::Store> store = report::open_store(target, options.wait_seconds, opened);
    if (!store) {
        std::fprintf(stderr, "taskscope-report: %s\n", opened.message.c_str());
        return 2;
    }
    // The Ingest object holds references to the store and the target, so both must outlive it.
    return report::Ingest(*store, target, options.wait_seconds).run(options.paths);
}
