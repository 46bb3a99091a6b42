#include "db/schema_upgrades.h"

#include "db/sql_text.h"
#include "db/summary_sql.h"

namespace report {
namespace {

// One change: made on a database whose `table` lacks `column`.
struct SchemaUpgrade {
    const char* table;
    const char* column;
    std::vector<std::string> before_schema;  // run when the table is there without the column
    std::vector<std::string> after_schema;   // run once the schema is in place
    bool remakes_summaries;
};

const std::vector<SchemaUpgrade>& upgrades() {
    static const std::vector<SchemaUpgrade> list = {
        // Summaries per version number: those keyed without it go, with the
        // indexes the version's replaced.
        {"results", "version_num",
         {"ALTER TABLE results ADD COLUMN version_num INTEGER", "DROP TABLE IF EXISTS sum_versions",
          "DROP TABLE IF EXISTS sum_hosts", "DROP INDEX IF EXISTS results_by_app",
          "DROP INDEX IF EXISTS results_by_version"},
         {},
         true},
        {"results", "own", {"ALTER TABLE results ADD COLUMN own INTEGER"}, {}, true},
        // The results' peaks, from the samples stored.
        {"results", "peak_working_set", {"ALTER TABLE results ADD COLUMN peak_working_set BIGINT"}, {}, true},
        {"results", "peak_slot_kib", {"ALTER TABLE results ADD COLUMN peak_slot_kib DOUBLE PRECISION"},
         {"UPDATE results SET peak_working_set = (SELECT MAX(u.working_set_bytes) FROM usage_samples u "
          "WHERE u.result_id = results.result_id), peak_slot_kib = (SELECT MAX(u.slot_kib) FROM usage_samples u "
          "WHERE u.result_id = results.result_id) WHERE finished = 1 AND samples > 0"},
         true},
        // Each file's processor model; older files fall back to their host's.
        {"files", "p_model", {"ALTER TABLE files ADD COLUMN p_model TEXT"}, {}, false},
        // Hosts reporting per application, so that the measurement's own is left out.
        {"sum_host_days", "project", {"DROP TABLE sum_host_days"}, {}, true},
        // The task's own results finished by the project server's figures.
        {"results", "server_finish", {"ALTER TABLE results ADD COLUMN server_finish INTEGER"}, {}, false},
        // Each result's limits and, for one that failed, why: unknown for
        // the results stored before, so no summary changes.
        {"results", "failure_elapsed",
         {"ALTER TABLE results ADD COLUMN fpops_est DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN fpops_bound DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN memory_bound DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN disk_bound DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN flops DOUBLE PRECISION", "ALTER TABLE results ADD COLUMN exit_status BIGINT",
          "ALTER TABLE results ADD COLUMN failure_state INTEGER",
          "ALTER TABLE results ADD COLUMN failure_cpu DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN failure_elapsed DOUBLE PRECISION"},
         {},
         false},
    };
    return list;
}

bool has_table(const SchemaColumns& columns, const std::string& table) {
    const auto it = columns.lower_bound({table, ""});
    return it != columns.end() && it->first == table;
}

}  // namespace

std::vector<std::string> schema_statements(const SchemaColumns& columns, bool postgresql) {
    std::vector<std::string> out, after;
    bool remake = false;
    for (const SchemaUpgrade& u : upgrades()) {
        if (columns.count({u.table, u.column})) continue;
        if (has_table(columns, u.table)) out.insert(out.end(), u.before_schema.begin(), u.before_schema.end());
        after.insert(after.end(), u.after_schema.begin(), u.after_schema.end());
        remake = remake || u.remakes_summaries;
    }
    if (out.empty() && after.empty() && !remake && has_table(columns, "results")) return {};
    out.push_back(schema_for(postgresql));
    out.insert(out.end(), after.begin(), after.end());
    if (remake)
        for (std::string& s : summary_rebuild_statements()) out.push_back(std::move(s));
    return out;
}

}  // namespace report
