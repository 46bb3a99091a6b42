// SQLite: WAL so that readers never wait for an ingest, a busy timeout so
// that concurrent ingests (one per result from the script assimilator)
// queue up instead of failing, BEGIN IMMEDIATE so that a batch takes the
// write lock before it reads the offsets it relies on.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "db/sql_text.h"
#include "db/schema_upgrades.h"
#include "db/sqlite_math.h"
#include "db/summary_sql.h"
#include "db/store.h"
#include "db/store_backends.h"

namespace report {
namespace {

// The results a write changes, whose part of the summaries it takes out and puts back.
const char* const kTouchedResults = "CREATE TEMP TABLE IF NOT EXISTS touched_results (host_id INTEGER, workunit TEXT, "
                                    "PRIMARY KEY (host_id, workunit)); DELETE FROM touched_results";
// OR IGNORE lets the same result be named twice, so its share is taken out and put back once.
const char* const kTouchResult = "INSERT OR IGNORE INTO touched_results (host_id, workunit) VALUES ($1, $2)";

// Owns a statement used once and finalizes it on every way out, including the early returns on
// errors. Statements meant for reuse go through prepared() and belong to the cache instead.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    // For sqlite3_prepare_v2 to fill. Filling it a second time would lose the first statement
    // without finalizing it.
    sqlite3_stmt** out() { return &stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds values one after the other, from parameter 1.
class Binder {
public:
    // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing the
    // bindings as well makes a parameter left unbound NULL instead of the previous row's value.
    explicit Binder(sqlite3_stmt* s) : s_(s) { sqlite3_reset(s); sqlite3_clear_bindings(s); }
    Binder& operator<<(int64_t v) { sqlite3_bind_int64(s_, ++i_, v); return *this; }
    Binder& operator<<(double v) { sqlite3_bind_double(s_, ++i_, v); return *this; }
    // SQLITE_STATIC makes no copy: the string must stay alive and unchanged until the statement
    // has been stepped. Callers bind fields of the batch or of their own arguments, never
    // temporaries.
    Binder& operator<<(const std::string& v) {
        sqlite3_bind_text(s_, ++i_, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    // An empty optional still uses up its parameter through null(), so the values after it keep
    // their numbers.
    Binder& operator<<(const OptInt& v) { return v ? *this << *v : null(); }
    Binder& operator<<(const OptReal& v) { return v ? *this << *v : null(); }
    Binder& operator<<(const OptText& v) { return v ? *this << *v : null(); }

private:
    Binder& null() { sqlite3_bind_null(s_, ++i_); return *this; }
    sqlite3_stmt* s_;
    int i_ = 0;
};

// One connection with its cache of prepared statements. Each writing method opens a transaction
// with BEGIN IMMEDIATE, leaves the work to a private method and rolls back when that fails, so a
// batch is stored whole or not at all. Private methods such as write_rows and finish_own expect
// the transaction to be open already.
class SqliteStore final : public Store {
public:
    // Only keeps the settings; db_ stays null until open() has run.
    SqliteStore(std::string path, int wait_seconds) : path_(std::move(path)), wait_ms_(wait_seconds * 1000) {}
    ~SqliteStore() override { close(); }

    // Also serves reconnect(), hence the close() first. The order matters: file mode, functions,
    // busy timeout, WAL, then the tables, so that the schema's statements run on a connection that
    // is fully set up.
    StoreResult open() {
        close();
        std::error_code ec;
        // Asked before opening, because opening creates the file. A database that was there
        // already keeps the mode it has.
        const bool made = !std::filesystem::exists(path_, ec);
        // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so a store may be
        // used by only one thread at a time.
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return failed("cannot open");
        // The volunteers' host data: the owner's and group's only, whatever
        // the umask (its journal and WAL files take the same mode).
        using std::filesystem::perms;
        if (made) std::filesystem::permissions(path_, perms::owner_read | perms::owner_write | perms::group_read, ec);
        // Functions belong to the connection, not to the database file, so each open has to add
        // them again.
        if (!add_math_functions(db_)) return failed("cannot add the math functions");
        sqlite3_busy_timeout(db_, wait_ms_);
        StoreResult r = use_wal();
        if (!r.ok()) return r;
        // A new database gets its tables here, an older one what it lacks.
        SchemaColumns columns;
        // The usual case ends here: a current database yields no statements, and opening it takes
        // no write lock.
        if (!(r = read_columns(columns)).ok() || schema_statements(columns, false).empty()) return r;
        // Asked again in the transaction: another ingest may have made them meanwhile.
        if (!(r = exec("BEGIN IMMEDIATE")).ok()) return r;
        // SQLite's table changes are part of the transaction, so an upgrade that fails halfway
        // leaves the old schema. When another ingest finished the upgrade first, the list is empty
        // and an empty transaction is committed.
        if (!(r = read_columns(columns)).ok() || !(r = run_all(schema_statements(columns, false))).ok() ||
            !(r = exec("COMMIT")).ok()) {
            // The rollback's own outcome is dropped; r already holds the message of the failure
            // that led here.
            exec("ROLLBACK");
            return r;
        }
        return r;
    }

    // Answers by position: states[i] belongs to paths[i] and stays nullopt when the path is not
    // stored. On an error, the states read so far remain filled in.
    StoreResult file_states(const std::vector<std::string>& paths,
                            std::vector<std::optional<StoredFile>>& states) override {
        states.assign(paths.size(), std::nullopt);
        // The LEFT JOIN keeps files that have no host yet; an inner join would report them as not
        // stored and they would be taken for new.
        sqlite3_stmt* s = prepared("SELECT f.ingested_bytes, f.head_hash, f.lines, f.host_id, f.held_bytes, "
            "COALESCE(f.p_model, h.p_model), "
            "f.records, f.bad_lines FROM files f LEFT JOIN hosts h ON h.host_id = f.host_id WHERE f.path = $1");
        if (!s) return failed("cannot read files");
        for (size_t i = 0; i < paths.size(); ++i) {
            // Binder resets the statement, which ends the read of the path before. Only the last
            // one needs the reset after the loop.
            Binder(s) << paths[i];
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                StoredFile f;
                f.ingested_bytes = sqlite3_column_int64(s, 0);
                f.head_hash = text(s, 1);
                f.lines = sqlite3_column_int64(s, 2);
                // Tested for NULL by itself, since sqlite3_column_int64 would turn a missing host
                // into host 0.
                if (sqlite3_column_type(s, 3) != SQLITE_NULL) f.host_id = sqlite3_column_int64(s, 3);
                f.held_bytes = sqlite3_column_int64(s, 4);
                f.p_model = text(s, 5);
                f.records = sqlite3_column_int64(s, 6);
                f.bad_lines = sqlite3_column_int64(s, 7);
                states[i] = f;
            } else if (rc != SQLITE_DONE) {
                StoreResult r = failed("cannot read files");
                sqlite3_reset(s);
                return r;
            }
        }
        sqlite3_reset(s);  // a statement left on a row keeps its read transaction open
        return {};
    }

    // The batch is changed along the way: claim_files fills in the file ids and write_results
    // counts duplicate groups. Stale from claim_files also ends in the rollback, which removes
    // rows inserted for new paths.
    StoreResult write(Batch& batch) override {
        StoreResult r = exec("BEGIN IMMEDIATE");
        if (!r.ok()) return r;
        r = write_rows(batch);
        // The error text was taken when the step failed; the ROLLBACK after it would replace what
        // the connection reports.
        if (!r.ok()) {
            exec("ROLLBACK");
            return r;
        }
        return exec("COMMIT");
    }

    // Prepares the text anew on each call, because the cache goes by address and a caller's string
    // may not last. Only the first statement in sql runs. After a failure, rows may hold the rows
    // read before it.
    StoreResult query(const std::string& sql, std::vector<TextRow>& rows) override {
        rows.clear();
        Statement s;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, s.out(), nullptr) != SQLITE_OK) return failed("query failed");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            TextRow row;
            // NULL becomes nullopt, which keeps it apart from an empty text.
            for (int c = 0; c < sqlite3_column_count(s.get()); ++c)
                row.push_back(sqlite3_column_type(s.get(), c) == SQLITE_NULL ? std::nullopt
                                                                              : std::optional(text(s.get(), c)));
            rows.push_back(std::move(row));
        }
        return rc == SQLITE_DONE ? StoreResult{} : failed("query failed");
    }

    // Readers keep seeing the old summaries until the commit, as the whole rebuild is one
    // transaction.
    StoreResult rebuild_summaries() override {
        StoreResult r = exec("BEGIN IMMEDIATE");
        if (!r.ok()) return r;
        if (!(r = run_all(summary_rebuild_statements())).ok()) {
            exec("ROLLBACK");
            return r;
        }
        return exec("COMMIT");
    }

    // Read outcome only when the returned result is ok: a rollback undoes the update but does not
    // set outcome back.
    StoreResult finish_own_result(const ServerFigures& f, OwnFinish& outcome) override {
        outcome = OwnFinish::NotFound;
        StoreResult r = exec("BEGIN IMMEDIATE");
        if (!r.ok()) return r;
        if (!(r = finish_own(f, outcome)).ok()) {
            exec("ROLLBACK");
            return r;
        }
        return exec("COMMIT");
    }

    // open() closes the old connection first, and its cached statements with it.
    StoreResult reconnect() override { return open(); }
    const char* kind() const override { return "SQLite"; }

private:
    std::string path_;
    int wait_ms_;
    sqlite3* db_ = nullptr;
    // Address, not content: a text passed to prepared() must stay in place unchanged as long as
    // the store. A temporary string's memory could be used again for other SQL, and the lookup
    // would then return the wrong statement.
    std::map<const char*, sqlite3_stmt*> cache_;  // keyed by the statement text's address

    // Statements go before the connection, since sqlite3_close refuses to close one that still has
    // any. The cache is emptied because its statements are of no use on another connection.
    // Calling this with nothing open does no harm.
    void close() {
        for (auto& [sql, s] : cache_) sqlite3_finalize(s);
        cache_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // NULL reads as an empty string, so callers that must tell the two apart check the column's
    // type first. The length is asked after the text, as the conversion to text can change it.
    static std::string text(sqlite3_stmt* s, int c) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return t ? std::string(t, sqlite3_column_bytes(s, c)) : std::string();
    }

    // Builds the result from the connection's latest error, so call it before anything else runs
    // on the connection. A null db_ means that sqlite3_open_v2 could not even allocate a handle.
    StoreResult failed(const std::string& what) {
        // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xff is 5, SQLITE_BUSY.
        int code = db_ ? sqlite3_extended_errcode(db_) & 0xff : SQLITE_CANTOPEN;
        StoreResult r;
        r.status = code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreStatus::Busy
                   : code == SQLITE_FULL                        ? StoreStatus::Full
                                                                : StoreStatus::Error;
        r.message = "SQLite " + path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        // The operating system's reason helps with a full disk or a missing permission. For a lock
        // it would say nothing useful, so it is left out.
        if (db_ && sqlite3_system_errno(db_) != 0 && code != SQLITE_BUSY && code != SQLITE_LOCKED)
            r.message += std::string(" (") + std::strerror(sqlite3_system_errno(db_)) + ")";
        if (r.status == StoreStatus::Busy) r.message += " (waited " + std::to_string(wait_ms_ / 1000) + " s)";
        return r;
    }

    StoreResult read_columns(SchemaColumns& columns) {
        columns.clear();
        Statement s;
        if (sqlite3_prepare_v2(db_, "SELECT m.name, p.name FROM sqlite_master m JOIN pragma_table_info(m.name) p "
                                    "WHERE m.type = 'table'", -1, s.out(), nullptr) != SQLITE_OK)
            return failed("cannot read the schema");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) columns.insert({text(s.get(), 0), text(s.get(), 1)});
        return rc == SQLITE_DONE ? StoreResult{} : failed("cannot read the schema");
    }

    // Turning a new database to WAL takes a lock SQLite does not wait for:
    // ingests that open it together ask again until the wait is over.
    StoreResult use_wal() {
        // The steady clock keeps the wait right when the system time is set meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
        for (;;) {
            StoreResult r = exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
            // The attempt comes before the check, so there is at least one even with a wait of 0.
            // Errors other than Busy return at once.
            if (r.status != StoreStatus::Busy || std::chrono::steady_clock::now() >= until) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // sqlite3_exec runs several statements separated by semicolons, which kTouchedResults and
    // use_wal rely on, and it stops at the first that fails. Rows are thrown away.
    StoreResult exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? StoreResult{} : failed("write failed");
    }

    // Stops at the first failure and leaves earlier statements in effect; undoing them is up to
    // the caller's transaction.
    StoreResult run_all(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            StoreResult r = exec(sql.c_str());
            if (!r.ok()) return r;
        }
        return {};
    }

    // Statements whose texts live as long as the store, prepared once:
    // the summaries' run for every batch, and parsing them cost as much as
    // a tenth of their work.
    StoreResult run_prepared(const std::vector<std::string>& statements) {
        // By reference, since the string's own address is the cache key; a copy would give a new
        // key each time.
        for (const std::string& sql : statements) {
            sqlite3_stmt* s = prepared(sql.c_str());
            if (!s) return failed("cannot prepare");
            const bool done = run(s);
            const StoreResult r = done ? StoreResult{} : failed("write failed");
            // These statements take no parameters, so no Binder resets them before their next run.
            sqlite3_reset(s);
            if (!r.ok()) return r;
        }
        return {};
    }

    // Returns a statement that the cache owns; callers must not finalize it. A failure gives null
    // and is not cached, so the next call tries again. Tables named in the text must exist by
    // then, temporary ones included.
    sqlite3_stmt* prepared(const char* sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
        return cache_[sql] = s;
    }

    // Runs a bound statement to its end; `row` receives the first row's
    // first column when there is one.
    bool run(sqlite3_stmt* s, int64_t* row = nullptr, bool* had_row = nullptr) {
        int rc;
        if (had_row) *had_row = false;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (row) *row = sqlite3_column_int64(s, 0);
            if (had_row) *had_row = true;
        }
        return rc == SQLITE_DONE;
    }

    // Gives each file its id, which the later steps store in their rows, and makes sure nobody
    // else has ingested the same part. This holds because the transaction already has the write
    // lock, so the offset read here cannot change before the commit.
    StoreResult claim_files(Batch& batch) {
        static const char* insert = "INSERT INTO files (path) VALUES ($1) ON CONFLICT (path) DO NOTHING";
        static const char* select = "SELECT file_id, ingested_bytes FROM files WHERE path = $1";
        sqlite3_stmt* ins = prepared(insert);
        sqlite3_stmt* sel = prepared(select);
        if (!ins || !sel) return failed("cannot prepare");
        for (FileEntry& f : batch.files) {
            Binder(ins) << f.path;
            if (!run(ins)) return failed("cannot store file " + f.path);
            Binder(sel) << f.path;
            // Stepped directly, as two columns are needed and run() passes on only the first.
            if (sqlite3_step(sel) != SQLITE_ROW) return failed("cannot store file " + f.path);
            f.file_id = sqlite3_column_int64(sel, 0);
            int64_t stored = sqlite3_column_int64(sel, 1);
            // The statement stopped on its row; without the reset it would stay active while the
            // rest of the batch is written.
            sqlite3_reset(sel);
            // A batch read from offset 4096, when another ingest has moved the stored offset to
            // 8192, would store the same lines twice. It is refused as Stale.
            if (stored != f.start_offset) return {StoreStatus::Stale, f.path + " was taken meanwhile"};
        }
        return {};
    }

    // Keeps the summaries in step without recomputing them: name the results, take their old share
    // out (-1), store the new figures, put the new share in (1). A result that counted 3 in a sum
    // and now counts 5 moves it by -3 and then +5.
    StoreResult write_results(Batch& batch) {
        static const std::string upsert = results_upsert(
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, "
            "$22, $23, $24, $25, $26, $27, $28, $29, $30, $31, $32, $33, $34, $35, $36)",
            "");  // no RETURNING: SQLite has it from 3.35, the server package's is 3.34
        // Finished by the records (a server's finish gives way to them).
        static const char* finished =
            "SELECT finished FROM results WHERE host_id = $1 AND workunit = $2 AND server_finish IS NULL";
        static const char* result_id = "SELECT result_id FROM results WHERE host_id = $1 AND workunit = $2";
        static const char* sample =
            "INSERT INTO usage_samples (result_id, sample_no, working_set_bytes, cpu_time, checkpoint_cpu_time, "
            "slot_kib) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING";
        static const char* touch = kTouchResult;
        static const std::vector<std::string> take_out = summary_statements("touched_results", -1);
        static const std::vector<std::string> put_back = summary_statements("touched_results", 1);
        // Has to come before prepared(), which fails on a table that does not exist. Repeated for
        // each batch because a rollback also removes a temporary table created in its transaction.
        StoreResult r = exec(kTouchedResults);
        if (!r.ok()) return r;
        sqlite3_stmt* up = prepared(upsert.c_str());
        sqlite3_stmt* fin = prepared(finished);
        sqlite3_stmt* rid = prepared(result_id);
        sqlite3_stmt* smp = prepared(sample);
        sqlite3_stmt* tch = prepared(touch);
        if (!up || !fin || !rid || !smp || !tch) return failed("cannot prepare");
        // A loop of its own: every result must be named before take_out runs, and take_out must
        // run before the first upsert changes a figure.
        for (auto& [key, row] : batch.results) {
            Binder(tch) << key.first << key.second;
            if (!run(tch)) return failed("cannot store results");
        }
        if (!(r = run_prepared(take_out)).ok()) return r;
        // From here to the end of the loop, r is the batch's row and hides the StoreResult above.
        for (auto& [key, r] : batch.results) {
            int64_t was_finished = 0;
            Binder(fin) << key.first << key.second;
            // Asked before the upsert, which may itself mark the result as finished.
            if (!run(fin, &was_finished)) return failed("cannot read results");
            bool duplicate = r.finished && was_finished;
            // Counted on the file that brought the second finish; update_files stores the count
            // later in the same transaction.
            if (duplicate) ++batch.files[r.finish_file].duplicate_groups;
            int64_t id = 0;
            // The order is that of the upsert's 36 parameters. A column added in one place only
            // shifts every value after it.
            Binder(up) << key.first << key.second << r.result_name << r.project << r.app_name << r.app_friendly
                       << r.platform << r.plan_class << r.p_model << r.received << r.deadline << r.first_seen
                       << r.last_seen << r.resources << r.claimed_cpus << r.run_cycles << r.input_bytes
                       << r.output_bytes << r.final_cpu_time << r.final_elapsed << int64_t(r.finished ? 1 : 0)
                       << r.finished_at << int64_t(r.samples.size()) << r.version_num << r.own
                       << r.peak_working_set << r.peak_slot_kib << r.fpops_est << r.fpops_bound << r.memory_bound
                       << r.disk_bound << r.flops << r.exit_status << r.failure_state << r.failure_cpu
                       << r.failure_elapsed;
            if (!run(up)) return failed("cannot store results");
            Binder(rid) << key.first << key.second;
            if (!run(rid, &id)) return failed("cannot store results");
            // The group stored first keeps its samples; a second group's would only mix with them
            // under the same numbers.
            if (duplicate) continue;
            for (size_t i = 0; i < r.samples.size(); ++i) {
                const Sample& s = r.samples[i];
                // Samples are numbered from 0 by their place in the group.
                Binder(smp) << id << int64_t(i) << s.working_set_bytes << s.cpu_time << s.checkpoint_cpu_time
                            << s.slot_kib;
                if (!run(smp)) return failed("cannot store samples");
            }
        }
        return run_prepared(put_back);
    }

    // The same take-out and put-back as write_results, for one result. It uses run_all, which
    // parses the statements each time.
    StoreResult finish_own(const ServerFigures& f, OwnFinish& outcome) {
        static const std::vector<std::string> take_out = summary_statements("touched_results", -1);
        static const std::vector<std::string> put_back = summary_statements("touched_results", 1);
        StoreResult r = exec(kTouchedResults);
        if (!r.ok()) return r;
        sqlite3_stmt* touch = prepared(kTouchResult);
        sqlite3_stmt* finish = prepared(kFinishOwnResult);
        sqlite3_stmt* there = prepared(kOwnResultThere);
        if (!touch || !finish || !there) return failed("cannot prepare");
        Binder(touch) << f.host_id << f.workunit;
        // When the touch itself failed, r is still ok from the exec above, so the error is fetched
        // here; otherwise r carries run_all's.
        if (!run(touch) || !(r = run_all(take_out)).ok()) return r.ok() ? failed("cannot store results") : r;
        Binder(finish) << f.elapsed << f.cpu_time << f.reported_at << f.peak_working_set << f.peak_slot_kib << f.host_id
                       << f.workunit;
        if (!run(finish)) return failed("cannot store results");
        outcome = OwnFinish::Finished;
        // sqlite3_changes speaks of the latest completed write, so nothing may run between the
        // update and this line. With 0 rows changed, the second query tells a result that is
        // already finished from one that is not stored.
        if (sqlite3_changes(db_) == 0) {
            bool there_already = false;
            Binder(there) << f.host_id << f.workunit;
            if (!run(there, nullptr, &there_already)) return failed("cannot read results");
            outcome = there_already ? OwnFinish::AlreadyFinished : OwnFinish::NotFound;
        }
        // Needed even when nothing was finished, because take_out has already removed the result's
        // share.
        return run_all(put_back);
    }

    // The fleet summary is handled like the results' summaries: the touched hosts' share goes out
    // before their rows change and comes back afterwards.
    StoreResult write_host_rows(Batch& batch) {
        static const char* host =
            "INSERT INTO hosts (host_id, p_model, p_ncpus, system_ncpus, last_file_id) VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (host_id) DO UPDATE SET p_model = excluded.p_model, p_ncpus = excluded.p_ncpus, "
            "system_ncpus = excluded.system_ncpus, last_file_id = excluded.last_file_id";
        static const char* adapter =
            "INSERT INTO display_adapters (host_id, device_id, device_string) VALUES ($1, $2, $3) "
            "ON CONFLICT DO NOTHING";
        static const char* gpu =
            "INSERT INTO gpus (host_id, vendor, gpu_index, name, chip_family, compute_units, clock_mhz) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (host_id, vendor, gpu_index, name) DO UPDATE SET "
            "chip_family = excluded.chip_family, compute_units = excluded.compute_units, clock_mhz = excluded.clock_mhz";
        static const char* project =
            "INSERT INTO projects (project_url, project) VALUES ($1, $2) "
            "ON CONFLICT (project_url) DO UPDATE SET project = excluded.project";
        static const char* touch = "INSERT OR IGNORE INTO touched_hosts (host_id) VALUES ($1)";
        static const std::string take_out = fleet_statement("touched_hosts", -1);
        static const std::string put_back = fleet_statement("touched_hosts", 1);
        StoreResult r = exec("CREATE TEMP TABLE IF NOT EXISTS touched_hosts (host_id INTEGER PRIMARY KEY); "
                             "DELETE FROM touched_hosts");
        if (!r.ok()) return r;
        sqlite3_stmt *h = prepared(host), *a = prepared(adapter), *g = prepared(gpu), *p = prepared(project);
        sqlite3_stmt* t = prepared(touch);
        if (!h || !a || !g || !p || !t) return failed("cannot prepare");
        for (int64_t id : described_hosts(batch)) {
            Binder(t) << id;
            if (!run(t)) return failed("cannot store hosts");
        }
        if (!(r = exec(take_out.c_str())).ok()) return r;
        for (auto& [id, row] : batch.hosts) {
            // The file's id comes from claim_files, so this cannot run before it.
            Binder(h) << id << row.p_model << row.p_ncpus << row.system_ncpus << batch.files[row.file].file_id;
            if (!run(h)) return failed("cannot store hosts");
        }
        for (auto& [id, dev, text] : batch.adapters) {
            Binder(a) << id << dev << text;
            if (!run(a)) return failed("cannot store display adapters");
        }
        for (auto& [key, row] : batch.gpus) {
            Binder(g) << std::get<0>(key) << std::get<1>(key) << std::get<2>(key) << std::get<3>(key)
                      << row.chip_family << row.compute_units << row.clock_mhz;
            if (!run(g)) return failed("cannot store GPUs");
        }
        // Only after hosts, adapters and GPUs are all stored, so that the new share is computed
        // from their final rows.
        if (!(r = exec(put_back.c_str())).ok()) return r;
        for (auto& [url, name] : batch.projects) {
            Binder(p) << url << name;
            if (!run(p)) return failed("cannot store projects");
        }
        return {};
    }

    // Plain inserts without a conflict clause: claim_files' offset check is what keeps a line from
    // being stored a second time.
    StoreResult write_line_rows(Batch& batch) {
        static const char* active =
            "INSERT INTO active_projects (file_id, line_offset, host_id, seen_at, project, p_model, p_ncpus, cpu_mhz, "
            "project_host_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
        static const char* work =
            "INSERT INTO new_work (file_id, line_offset, host_id, closed_at, project, app_name, app_friendly, "
            "work_units) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
        static const char* size =
            "INSERT INTO app_sizes (file_id, line_offset, host_id, reported_at, project, app_name, app_friendly, "
            "size_bytes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
        sqlite3_stmt *a = prepared(active), *w = prepared(work), *z = prepared(size);
        if (!a || !w || !z) return failed("cannot prepare");
        for (const ActiveProjectRow& r : batch.active_projects) {
            Binder(a) << batch.files[r.at.file].file_id << r.at.line_offset << r.at.host_id << r.seen_at << r.project
                      << r.p_model << r.p_ncpus << r.cpu_mhz << r.project_host_id;
            if (!run(a)) return failed("cannot store active projects");
        }
        // Both tables take the same first seven values and differ in the eighth: work_units is
        // bound as an integer, size_bytes as it is.
        for (auto [stmt, rows, integer] : {std::tuple(w, &batch.new_work, true), std::tuple(z, &batch.app_sizes, false)}) {
            for (const AppCountRow& r : *rows) {
                // A named Binder, because its parameter count has to carry on to the eighth value
                // below.
                Binder b(stmt);
                b << batch.files[r.at.file].file_id << r.at.line_offset << r.at.host_id << r.time << r.project
                  << r.app_name << r.app_friendly;
                if (integer) b << static_cast<int64_t>(r.value);
                else b << r.value;
                if (!run(stmt)) return failed("cannot store closing counts");
            }
        }
        static const std::string day = new_work_days_upsert("VALUES ($1, $2, $3, $4)");
        sqlite3_stmt* d = prepared(day.c_str());
        if (!d) return failed("cannot prepare");
        for (const auto& [key, units] : new_work_per_day(batch)) {
            Binder(d) << std::get<0>(key) << std::get<1>(key) << std::get<2>(key) << units;
            if (!run(d)) return failed("cannot store new work per day");
        }
        return {};
    }

    // Runs last, once write_results has counted the duplicate groups. The one-row subselect gives
    // the bound values column names, so the SET list shared by both backends can refer to them.
    StoreResult update_files(Batch& batch) {
        static const std::string update = std::string("UPDATE files SET ") + kFileUpdateSet +
            " FROM (SELECT $1 AS file_id, $2 AS new_offset, $3 AS head_hash, $4 AS host_id, $5 AS processes, "
            "$6 AS cycles, $7 AS lines, $8 AS records, $9 AS bad_lines, $10 AS first_bad, $11 AS duplicate_groups, "
            "$12 AS held_bytes, $13 AS problem, $14 AS ingested_at, $15 AS p_model) AS s WHERE files.file_id = s.file_id";
        sqlite3_stmt* u = prepared(update.c_str());
        if (!u) return failed("cannot prepare");
        // Taken once, so that all files of a batch carry the same ingest time.
        int64_t now = static_cast<int64_t>(std::time(nullptr));
        for (const FileEntry& f : batch.files) {
            Binder(u) << f.file_id << f.new_offset << f.head_hash << f.host_id << f.processes << f.cycles << f.lines
                      << f.records << f.bad_lines << f.first_bad << f.duplicate_groups << f.held_bytes << f.problem
                      << now << f.p_model;
            if (!run(u)) return failed("cannot store files");
        }
        return {};
    }

    // claim_files leads, as it turns a stale batch away before any other work and supplies the
    // file ids; update_files ends, as it needs the duplicate counts. After a failure the remaining
    // steps are skipped and write() rolls back.
    StoreResult write_rows(Batch& batch) {
        StoreResult r = claim_files(batch);
        if (r.ok()) r = write_results(batch);
        if (r.ok()) r = write_host_rows(batch);
        if (r.ok()) r = write_line_rows(batch);
        if (r.ok()) r = update_files(batch);
        return r;
    }
};

}  // namespace

// On failure returns null with the reason in result; the half-opened store closes its connection
// as it is destroyed.
std::unique_ptr<Store> open_sqlite_store(const std::string& path, int wait_seconds, StoreResult& result) {
    auto store = std::make_unique<SqliteStore>(path, wait_seconds);
    result = store->open();
    if (!result.ok()) return nullptr;
    return store;
}

}  // namespace report
