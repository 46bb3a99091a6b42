// The report database behind one interface, SQLite or PostgreSQL, chosen
// by the --db URL. Not thread-safe: one store per thread. Failures are
// values; the message names the database, never its password.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/batch.h"

namespace report {

enum class StoreStatus {
    Ok,
    Stale,  // another process took part of a file meanwhile: parse again
    Busy,   // locked beyond the wait
    Full,   // no room left
    Lost,   // the connection went away; reconnect() may help
    Error,
};

struct StoreResult {
    StoreStatus status = StoreStatus::Ok;
    std::string message;
    bool ok() const { return status == StoreStatus::Ok; }
};

// What the database holds about a file, read before parsing it.
struct StoredFile {
    int64_t ingested_bytes = 0;
    std::string head_hash;
    int64_t lines = 0, records = 0, bad_lines = 0;
    OptInt host_id;
    int64_t held_bytes = 0;
    std::string p_model;  // the last the file stated (for files from before that was kept, its host's)
};

using TextRow = std::vector<std::optional<std::string>>;

// One of the task's own results as the project's server holds it (BOINC's
// database, read by the assimilator's hook): its end, which the task cannot
// record of itself.
struct ServerFigures {
    int64_t host_id = 0;
    std::string workunit;
    double elapsed = 0, cpu_time = 0;
    int64_t reported_at = 0;  // when the server had it back, taken as its finish
    OptInt peak_working_set;  // bytes
    OptReal peak_slot_kib;    // the slot's peak disk usage
};

enum class OwnFinish { Finished, AlreadyFinished, NotFound };

class Store {
public:
    virtual ~Store() = default;

    // The state of each path (nullopt: not seen yet), in the paths' order.
    virtual StoreResult file_states(const std::vector<std::string>& paths,
                                    std::vector<std::optional<StoredFile>>& states) = 0;
    // Writes the batch in one transaction: all of it or nothing. Fills
    // FileEntry::file_id and adds duplicate finish groups found against
    // what was stored before.
    virtual StoreResult write(Batch& batch) = 0;
    // Runs a query and returns its rows as text (NULL as nullopt).
    virtual StoreResult query(const std::string& sql, std::vector<TextRow>& rows) = 0;
    // Finishes the stored own result of `f`'s host and work unit with its
    // figures, its summaries with it; a finish the records gave is kept.
    virtual StoreResult finish_own_result(const ServerFigures& f, OwnFinish& outcome) = 0;
    // Empties the summary tables and computes them again from the records.
    virtual StoreResult rebuild_summaries() = 0;
    // Opens the connection again after StoreStatus::Lost.
    virtual StoreResult reconnect() = 0;
    virtual const char* kind() const = 0;  // "SQLite" or "PostgreSQL"
};

// Where the --db URL points.
struct DbTarget {
    bool postgresql = false;
    std::string location;  // the SQLite file, or the libpq connection URI
    std::string shown;     // for messages: the URI without its password
};

constexpr const char* kDefaultDatabase = "taskscope-report.sqlite";

// "postgresql://..." or "postgres://..." is PostgreSQL; "sqlite:PATH" or
// any other text is a SQLite file; empty gives the default file.
DbTarget parse_db_url(const std::string& url);

// Opens the database, creating the tables when missing. `wait_seconds`
// bounds how long a locked database is waited for.
std::unique_ptr<Store> open_store(const DbTarget& target, int wait_seconds, StoreResult& result);

}  // namespace report
