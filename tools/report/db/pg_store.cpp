// PostgreSQL: a batch is one transaction of a few set-based statements.
// Bulk rows go in with COPY, straight into their tables or into temporary
// staging tables that an upsert then merges. The files' rows are locked
// first (FOR UPDATE, in path order), so concurrent ingests of the same
// file queue up and the later one sees the earlier one's offset. A batch
// is a few hundred files, so waiting for each commit to be durable costs
// little, and an ingest that reports success has its rows on disk.
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "db/pg_copy.h"
#include "db/schema_upgrades.h"
#include "db/sql_text.h"
#include "db/summary_sql.h"
#include "db/store.h"
#include "db/store_backends.h"

namespace report {
namespace {

class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

const char* const kStagingTables =
    "CREATE TEMP TABLE IF NOT EXISTS stage_files (path TEXT, new_offset BIGINT, head_hash TEXT, host_id BIGINT, "
    "processes BIGINT, cycles BIGINT, lines BIGINT, records BIGINT, bad_lines BIGINT, first_bad TEXT, "
    "duplicate_groups BIGINT, held_bytes BIGINT, problem TEXT, ingested_at BIGINT, p_model TEXT) ON COMMIT DELETE ROWS;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_hosts ON COMMIT DELETE ROWS AS SELECT * FROM hosts WITH NO DATA;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_adapters ON COMMIT DELETE ROWS AS "
    "SELECT * FROM display_adapters WITH NO DATA;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_gpus ON COMMIT DELETE ROWS AS SELECT * FROM gpus WITH NO DATA;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_projects ON COMMIT DELETE ROWS AS SELECT * FROM projects WITH NO DATA;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_results ON COMMIT DELETE ROWS AS SELECT * FROM results WITH NO DATA;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_touched_hosts (host_id BIGINT PRIMARY KEY) ON COMMIT DELETE ROWS;"
    "CREATE TEMP TABLE IF NOT EXISTS stage_new_work ON COMMIT DELETE ROWS AS SELECT * FROM sum_new_work WITH NO DATA;";

int64_t to_int(const char* text) {
    int64_t v = 0;
    std::from_chars(text, text + std::strlen(text), v);
    return v;
}

class PgStore final : public Store {
public:
    PgStore(DbTarget target, int wait_seconds) : target_(std::move(target)), wait_seconds_(wait_seconds) {}
    ~PgStore() override { PQfinish(conn_); }

    StoreResult open() {
        PQfinish(conn_);
        const std::string timeout = std::to_string(wait_seconds_ < 2 ? 2 : wait_seconds_);
        const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
        const char* values[] = {target_.location.c_str(), timeout.c_str(), "taskscope-report", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn_) != CONNECTION_OK) return {StoreStatus::Lost, message("cannot connect", nullptr)};
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // "relation exists, skipping"
        // No JIT: the summaries' statements look costly to the planner and
        // would spend seconds compiling for a few milliseconds of work. The
        // page groups the summaries' buckets (some 100,000 rows): with the
        // default 4 MB of work memory PostgreSQL sorts them on disk instead
        // of hashing them in memory, three times slower.
        const std::string session = "SET client_encoding = 'UTF8'; SET jit = off; SET work_mem = '64MB'; "
                                    "SET lock_timeout = '" + std::to_string(wait_seconds_) + "s'";
        StoreResult r = exec(session.c_str());
        if (!r.ok()) return r;
        // Two first ingests at once must not both create the tables.
        if (!(r = exec("BEGIN; SELECT pg_advisory_xact_lock(7274501)")).ok()) return r;
        // A current database has every table: the schema's statements are not
        // run again, since each would wait for the writes of an ingest under way.
        SchemaColumns columns;
        r = read_columns(columns);
        if (r.ok()) r = run_all(schema_statements(columns, true));
        if (!r.ok() || !(r = exec("COMMIT")).ok()) {
            if (PQstatus(conn_) == CONNECTION_OK) exec("ROLLBACK");
            return r;
        }
        return exec(kStagingTables);
    }

    StoreResult read_columns(SchemaColumns& columns) {
        columns.clear();
        PgResult res(PQexec(conn_, "SELECT table_name, column_name FROM information_schema.columns "
                                   "WHERE table_schema = current_schema()"));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot read the schema", res.get());
        for (int row = 0; row < PQntuples(res.get()); ++row)
            columns.insert({PQgetvalue(res.get(), row, 0), PQgetvalue(res.get(), row, 1)});
        return {};
    }

    StoreResult rebuild_summaries() override {
        StoreResult r = exec("BEGIN");
        if (r.ok()) r = run_all(summary_rebuild_statements());
        if (r.ok()) return exec("COMMIT");
        if (PQstatus(conn_) == CONNECTION_OK) exec("ROLLBACK");
        return r;
    }

    StoreResult finish_own_result(const ServerFigures& f, OwnFinish& outcome) override {
        outcome = OwnFinish::NotFound;
        StoreResult r = exec("BEGIN; SELECT pg_advisory_xact_lock(7274502)");  // one writer at a time, as write()
        if (r.ok()) r = finish_own(f, outcome);
        if (r.ok()) return exec("COMMIT");
        if (PQstatus(conn_) == CONNECTION_OK) exec("ROLLBACK");
        return r;
    }

    StoreResult file_states(const std::vector<std::string>& paths,
                            std::vector<std::optional<StoredFile>>& states) override {
        states.assign(paths.size(), std::nullopt);
        std::map<std::string, size_t> index;
        for (size_t i = 0; i < paths.size(); ++i) index[paths[i]] = i;
        PgResult res(params("SELECT f.path, f.ingested_bytes, f.head_hash, f.lines, f.host_id, f.held_bytes, "
                            "COALESCE(f.p_model, h.p_model), "
                            "f.records, f.bad_lines "
                            "FROM files f LEFT JOIN hosts h ON h.host_id = f.host_id WHERE f.path = ANY($1::text[])",
                            {text_array(paths)}));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot read files", res.get());
        for (int row = 0; row < PQntuples(res.get()); ++row) {
            StoredFile f;
            f.ingested_bytes = to_int(PQgetvalue(res.get(), row, 1));
            f.head_hash = PQgetvalue(res.get(), row, 2);
            f.lines = to_int(PQgetvalue(res.get(), row, 3));
            if (!PQgetisnull(res.get(), row, 4)) f.host_id = to_int(PQgetvalue(res.get(), row, 4));
            f.held_bytes = to_int(PQgetvalue(res.get(), row, 5));
            f.p_model = PQgetvalue(res.get(), row, 6);
            f.records = to_int(PQgetvalue(res.get(), row, 7));
            f.bad_lines = to_int(PQgetvalue(res.get(), row, 8));
            states[index[PQgetvalue(res.get(), row, 0)]] = f;
        }
        return {};
    }

    StoreResult write(Batch& batch) override {
        // One writer at a time, as on SQLite: every batch updates the same
        // few counter rows (hosts overall, per application), and batches
        // taking them in different orders would deadlock.
        StoreResult r = exec("BEGIN; SELECT pg_advisory_xact_lock(7274502)");
        if (r.ok()) r = claim_files(batch);
        if (r.ok()) r = write_results(batch);
        if (r.ok()) r = write_host_rows(batch);
        if (r.ok()) r = write_line_rows(batch);
        if (r.ok()) r = update_files(batch);
        if (r.ok()) return exec("COMMIT");
        if (PQstatus(conn_) == CONNECTION_OK) exec("ROLLBACK");
        return r;
    }

    StoreResult query(const std::string& sql, std::vector<TextRow>& rows) override {
        rows.clear();
        PgResult res(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("query failed", res.get());
        for (int row = 0; row < PQntuples(res.get()); ++row) {
            TextRow out;
            for (int c = 0; c < PQnfields(res.get()); ++c)
                out.push_back(PQgetisnull(res.get(), row, c) ? std::nullopt
                                                             : std::optional<std::string>(PQgetvalue(res.get(), row, c)));
            rows.push_back(std::move(out));
        }
        return {};
    }

    StoreResult reconnect() override { return open(); }
    const char* kind() const override { return "PostgreSQL"; }

private:
    DbTarget target_;
    int wait_seconds_;
    PGconn* conn_ = nullptr;

    std::string message(const std::string& what, PGresult* res) const {
        const char* detail = res && PQresultErrorMessage(res)[0] ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
        std::string text = "PostgreSQL " + target_.shown + ": " + what + ": " + detail;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    StoreResult failed(const std::string& what, PGresult* res) const {
        StoreResult r{StoreStatus::Error, message(what, res)};
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        std::string code = state ? state : "";
        if (PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0)
            r.status = StoreStatus::Lost;
        else if (code.rfind("53", 0) == 0) r.status = StoreStatus::Full;
        else if (code == "40P01" || code == "40001" || code == "23505") r.status = StoreStatus::Stale;
        else if (code == "55P03") r.status = StoreStatus::Busy;
        return r;
    }

    StoreResult exec(const char* sql) {
        PgResult res(PQexec(conn_, sql));
        ExecStatusType s = PQresultStatus(res.get());
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return {};
        return failed("statement failed", res.get());
    }

    StoreResult run_all(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            StoreResult r = exec(sql.c_str());
            if (!r.ok()) return r;
        }
        return {};
    }

    // Runs `sql` with its $n bound to `values` (nullopt: NULL).
    PGresult* params(const char* sql, const std::vector<std::optional<std::string>>& values) {
        std::vector<const char*> p;
        for (const auto& v : values) p.push_back(v ? v->c_str() : nullptr);
        return PQexecParams(conn_, sql, static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    }

    StoreResult copy(const char* target, const CopyRows& rows) {
        if (rows.data().empty()) return {};
        const std::string sql = std::string("COPY ") + target + " FROM STDIN";
        {
            PgResult start(PQexec(conn_, sql.c_str()));
            if (PQresultStatus(start.get()) != PGRES_COPY_IN) return failed("COPY failed", start.get());
        }
        const std::string& data = rows.data();
        bool sent = true;
        for (size_t at = 0; at < data.size() && sent; at += 1 << 20) {
            size_t n = std::min<size_t>(1 << 20, data.size() - at);
            sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
        }
        PQputCopyEnd(conn_, sent ? nullptr : "send failed");
        StoreResult r;
        while (PGresult* res = PQgetResult(conn_)) {
            if (r.ok() && PQresultStatus(res) != PGRES_COMMAND_OK) r = failed("COPY failed", res);
            PQclear(res);
        }
        if (r.ok() && !sent) r = failed("COPY failed", nullptr);
        return r;
    }

    StoreResult claim_files(Batch& batch) {
        std::vector<std::string> paths;
        std::map<std::string, FileEntry*> by_path;
        for (FileEntry& f : batch.files) {
            paths.push_back(f.path);
            by_path[f.path] = &f;
        }
        const std::string array = text_array(paths);
        {
            PgResult res(params("INSERT INTO files (path) SELECT p FROM unnest($1::text[]) AS p ORDER BY p "
                                "ON CONFLICT (path) DO NOTHING",
                                {array}));
            if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return failed("cannot store files", res.get());
        }
        PgResult res(params("SELECT path, file_id, ingested_bytes FROM files WHERE path = ANY($1::text[]) "
                            "ORDER BY path FOR UPDATE",
                            {array}));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot lock files", res.get());
        for (int row = 0; row < PQntuples(res.get()); ++row) {
            FileEntry* f = by_path[PQgetvalue(res.get(), row, 0)];
            f->file_id = to_int(PQgetvalue(res.get(), row, 1));
            if (to_int(PQgetvalue(res.get(), row, 2)) != f->start_offset)
                return {StoreStatus::Stale, f->path + " was taken meanwhile"};
        }
        return {};
    }

    StoreResult write_results(Batch& batch) {
        if (batch.results.empty()) return {};
        CopyRows rows;
        for (auto& [key, x] : batch.results) {
            rows << key.first << key.second << x.result_name << x.project << x.app_name << x.app_friendly << x.platform
                 << x.plan_class << x.p_model << x.received << x.deadline << x.first_seen << x.last_seen << x.resources
                 << x.claimed_cpus << x.run_cycles << x.input_bytes << x.output_bytes << x.final_cpu_time
                 << x.final_elapsed << int64_t(x.finished ? 1 : 0) << x.finished_at << int64_t(x.samples.size())
                 << x.version_num << x.own << x.peak_working_set << x.peak_slot_kib << x.fpops_est << x.fpops_bound
                 << x.memory_bound << x.disk_bound << x.flops << x.exit_status << x.failure_state << x.failure_cpu
                 << x.failure_elapsed;
            rows.end_row();
        }
        const std::string target = std::string("stage_results (") + kResultColumns + ")";
        StoreResult r = copy(target.c_str(), rows);
        if (!r.ok()) return r;

        // Finish groups stored before this batch stay; these are duplicates
        // (a finish from the project's server gives way to them).
        {
            // server_finish is read, not filtered on: a condition on it turns
            // the planner to walking every result.
            PgResult res(PQexec(conn_, "SELECT r.host_id, r.workunit, r.server_finish FROM results r JOIN "
                                       "stage_results s USING (host_id, workunit) WHERE r.finished = 1 AND "
                                       "s.finished = 1 ORDER BY r.result_id FOR UPDATE OF r"));
            if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot read results", res.get());
            for (int row = 0; row < PQntuples(res.get()); ++row) {
                auto it = batch.results.find({to_int(PQgetvalue(res.get(), row, 0)), PQgetvalue(res.get(), row, 1)});
                if (it == batch.results.end() || !PQgetisnull(res.get(), row, 2)) continue;
                ++batch.files[it->second.finish_file].duplicate_groups;
                it->second.samples.clear();
            }
        }
        static const std::vector<std::string> take_out = summary_statements("stage_results", -1);
        static const std::vector<std::string> put_back = summary_statements("stage_results", 1);
        // Without statistics of the staged keys the planner would walk every
        // stored result for each batch's summaries.
        if (!(r = exec("ANALYZE stage_results")).ok() || !(r = run_all(take_out)).ok()) return r;
        static const std::string upsert = results_upsert(
            std::string("SELECT ") + kResultColumns + " FROM stage_results ORDER BY host_id, workunit",
            "host_id, workunit, result_id");
        PgResult res(PQexec(conn_, upsert.c_str()));
        if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot store results", res.get());
        CopyRows samples;
        for (int row = 0; row < PQntuples(res.get()); ++row) {
            auto it = batch.results.find({to_int(PQgetvalue(res.get(), row, 0)), PQgetvalue(res.get(), row, 1)});
            if (it == batch.results.end()) continue;
            int64_t id = to_int(PQgetvalue(res.get(), row, 2));
            const std::vector<Sample>& list = it->second.samples;
            for (size_t i = 0; i < list.size(); ++i) {
                samples << id << int64_t(i) << list[i].working_set_bytes << list[i].cpu_time
                        << list[i].checkpoint_cpu_time << list[i].slot_kib;
                samples.end_row();
            }
        }
        r = copy("usage_samples (result_id, sample_no, working_set_bytes, cpu_time, checkpoint_cpu_time, slot_kib)",
                 samples);
        return r.ok() ? run_all(put_back) : r;
    }

    // The result's part of the summaries is taken out and put back around
    // its change, through the staged keys as a batch's.
    StoreResult finish_own(const ServerFigures& f, OwnFinish& outcome) {
        static const std::vector<std::string> take_out = summary_statements("stage_results", -1);
        static const std::vector<std::string> put_back = summary_statements("stage_results", 1);
        const std::string host = std::to_string(f.host_id);
        {
            PgResult res(params("INSERT INTO stage_results (host_id, workunit) VALUES ($1, $2)", {host, f.workunit}));
            if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return failed("cannot store results", res.get());
        }
        StoreResult r = run_all(take_out);
        if (!r.ok()) return r;
        const auto optional = [](const auto& v) {
            return v ? std::optional<std::string>(number_text(*v)) : std::nullopt;
        };
        {
            PgResult res(params(kFinishOwnResult,
                                        {number_text(f.elapsed), number_text(f.cpu_time), std::to_string(f.reported_at),
                                         optional(f.peak_working_set), optional(f.peak_slot_kib), host, f.workunit}));
            if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return failed("cannot store results", res.get());
            outcome = std::string(PQcmdTuples(res.get())) != "0" ? OwnFinish::Finished : OwnFinish::NotFound;
        }
        if (outcome == OwnFinish::NotFound) {
            PgResult res(params(kOwnResultThere, {host, f.workunit}));
            if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) return failed("cannot read results", res.get());
            if (PQntuples(res.get()) > 0) outcome = OwnFinish::AlreadyFinished;
        }
        return run_all(put_back);
    }

    static std::string number_text(double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    static std::string number_text(int64_t v) { return std::to_string(v); }

    StoreResult write_host_rows(Batch& batch) {
        CopyRows hosts, adapters, gpus, projects;
        for (auto& [id, row] : batch.hosts) {
            hosts << id << row.p_model << row.p_ncpus << row.system_ncpus << batch.files[row.file].file_id;
            hosts.end_row();
        }
        for (auto& [id, dev, text] : batch.adapters) {
            adapters << id << dev << text;
            adapters.end_row();
        }
        for (auto& [key, row] : batch.gpus) {
            gpus << std::get<0>(key) << std::get<1>(key) << std::get<2>(key) << std::get<3>(key) << row.chip_family
                 << row.compute_units << row.clock_mhz;
            gpus.end_row();
        }
        for (auto& [url, name] : batch.projects) {
            projects << url << name;
            projects.end_row();
        }
        CopyRows touched;
        for (int64_t id : described_hosts(batch)) {
            touched << id;
            touched.end_row();
        }
        static const std::string take_out = fleet_statement("stage_touched_hosts", -1);
        static const std::string put_back = fleet_statement("stage_touched_hosts", 1);
        const bool described = !touched.data().empty();
        if (described) {
            StoreResult r = copy("stage_touched_hosts", touched);
            // Statistics, so that the planner looks up these hosts, not every host.
            if (r.ok()) r = exec("ANALYZE stage_touched_hosts");
            if (r.ok()) r = exec(take_out.c_str());
            if (!r.ok()) return r;
        }
        const struct {
            const char* stage;
            const CopyRows& rows;
            const char* merge;
        } steps[] = {
            {"stage_hosts", hosts,
             "INSERT INTO hosts SELECT * FROM stage_hosts ORDER BY host_id ON CONFLICT (host_id) DO UPDATE SET "
             "p_model = excluded.p_model, p_ncpus = excluded.p_ncpus, system_ncpus = excluded.system_ncpus, "
             "last_file_id = excluded.last_file_id"},
            {"stage_adapters", adapters, "INSERT INTO display_adapters SELECT * FROM stage_adapters ON CONFLICT DO NOTHING"},
            {"stage_gpus", gpus,
             "INSERT INTO gpus SELECT * FROM stage_gpus ORDER BY 1, 2, 3, 4 ON CONFLICT (host_id, vendor, gpu_index, name) "
             "DO UPDATE SET chip_family = excluded.chip_family, compute_units = excluded.compute_units, "
             "clock_mhz = excluded.clock_mhz"},
            {"stage_projects", projects,
             "INSERT INTO projects SELECT * FROM stage_projects ORDER BY project_url ON CONFLICT (project_url) "
             "DO UPDATE SET project = excluded.project"},
        };
        for (const auto& step : steps) {
            if (step.rows.data().empty()) continue;
            StoreResult r = copy(step.stage, step.rows);
            if (r.ok()) r = exec(step.merge);
            if (!r.ok()) return r;
        }
        return described ? exec(put_back.c_str()) : StoreResult{};
    }

    StoreResult write_line_rows(Batch& batch) {
        CopyRows active, work, sizes;
        for (const ActiveProjectRow& r : batch.active_projects) {
            active << batch.files[r.at.file].file_id << r.at.line_offset << r.at.host_id << r.seen_at << r.project
                   << r.p_model << r.p_ncpus << r.cpu_mhz << r.project_host_id;
            active.end_row();
        }
        for (const AppCountRow& r : batch.new_work) {
            work << batch.files[r.at.file].file_id << r.at.line_offset << r.at.host_id << r.time << r.project
                 << r.app_name << r.app_friendly << static_cast<int64_t>(r.value);
            work.end_row();
        }
        for (const AppCountRow& r : batch.app_sizes) {
            sizes << batch.files[r.at.file].file_id << r.at.line_offset << r.at.host_id << r.time << r.project
                  << r.app_name << r.app_friendly << r.value;
            sizes.end_row();
        }
        CopyRows days;
        for (const auto& [key, units] : new_work_per_day(batch)) {
            days << std::get<0>(key) << std::get<1>(key) << std::get<2>(key) << units;
            days.end_row();
        }
        static const std::string merge_days = new_work_days_upsert(
            "SELECT day, project, app_name, work_units FROM stage_new_work ORDER BY day, project, app_name");
        StoreResult r = copy("active_projects", active);
        if (r.ok()) r = copy("new_work", work);
        if (r.ok()) r = copy("app_sizes", sizes);
        if (r.ok() && !days.data().empty() && (r = copy("stage_new_work", days)).ok()) r = exec(merge_days.c_str());
        return r;
    }

    StoreResult update_files(Batch& batch) {
        CopyRows rows;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        for (const FileEntry& f : batch.files) {
            rows << f.path << f.new_offset << f.head_hash << f.host_id << f.processes << f.cycles << f.lines
                 << f.records << f.bad_lines << f.first_bad << f.duplicate_groups << f.held_bytes << f.problem << now
                 << f.p_model;
            rows.end_row();
        }
        StoreResult r = copy("stage_files", rows);
        static const std::string update =
            std::string("UPDATE files SET ") + kFileUpdateSet + " FROM stage_files s WHERE files.path = s.path";
        return r.ok() ? exec(update.c_str()) : r;
    }
};

}  // namespace

std::unique_ptr<Store> open_postgresql_store(const DbTarget& target, int wait_seconds, StoreResult& result) {
    auto store = std::make_unique<PgStore>(target, wait_seconds);
    result = store->open();
    if (!result.ok()) return nullptr;
    return store;
}

}  // namespace report
