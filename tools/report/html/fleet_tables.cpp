// The fleet's shape: platforms, processor models, processors per host and
// GPUs, each as a share of hosts.
#include "cpu_fleet.h"
#include "summaries.h"

namespace report_html {

namespace {

// Limits the processor table through top_models and the GPU table through its SQL LIMIT.
// Percentages are still taken of all hosts seen, so the rows shown need not add up to 100.
constexpr int kModelsShown = 30;

using Shares = std::vector<std::pair<std::vector<std::string>, double>>;  // labels, hosts

// Rows of (label columns..., hosts) with the share of `hosts` added.
ReportTable shares(const char* title, std::vector<std::string> columns, const Shares& rows, double hosts,
                   const char* whole) {
    // The two number columns go after the label columns, so each row must bring exactly as many
    // labels as `columns` has names, or its cells shift against the headings.
    ReportTable t;
    t.title = title;
    columns.push_back("hosts");
    columns.push_back("% of hosts");
    t.columns = columns;
    t.note = std::string("Share of ") + whole + ".";
    for (const auto& [labels, n] : rows) {
        std::vector<std::string> row = labels;
        row.push_back(cell(n));
        // With 30 of 120 hosts the cell gets 25. Without a positive whole the share is left blank,
        // which also avoids a division by zero.
        row.push_back(hosts > 0 ? cell(100 * n / hosts) : "");
        t.rows.push_back(std::move(row));
    }
    return t;
}

// A query's rows as labels (the first `labels` columns) and hosts (the next).
Shares shares_of(QueryRunner& db, const std::string& sql, size_t labels) {
    // The query must select its label columns first and the host count right after them: with
    // labels = 2, columns 0 and 1 are labels and column 2 is the count.
    Shares out;
    for (const TextRow& r : db.rows(sql)) {
        std::vector<std::string> row;
        // The fallback covers NULL only; an empty string stays empty, which is why the platform
        // query maps '' to "(unknown)" itself.
        for (size_t i = 0; i < labels; ++i) row.push_back(text_at(r, i, "(unknown)"));
        out.emplace_back(std::move(row), number_at(r, labels));
    }
    return out;
}

// The whole for the processor and GPU tables. It is 0 when the query fails, and shares() then
// leaves the percentages blank.
double hosts_seen(QueryRunner& db) { return db.scalar("SELECT hosts FROM sum_fleet WHERE scope = 'hosts'"); }

}  // namespace

// The whole comes from sum_host_counts, like the rows, and not from hosts_seen. A host on two
// platforms counts in both rows, so the shares can pass 100 % together: 10 hosts that all run the
// same two give 100 % twice.
ReportTable platforms_table(QueryRunner& db) {
    return shares("Which platforms do the hosts run?", {"platform"},
                  shares_of(db, "SELECT CASE WHEN key1 = '' THEN '(unknown)' ELSE key1 END, hosts FROM sum_host_counts"
                                " WHERE scope = 'platform' AND hosts <> 0 ORDER BY 2 DESC, 1", 1),
                  db.scalar("SELECT hosts FROM sum_host_counts WHERE scope = 'all'"),
                  "the hosts with a result followed; a host may run several platforms");
}

ReportTable cpu_models_table(QueryRunner& db) {
    Shares models;
    for (const auto& [model, n] : top_models(read_cpu_fleet(db), kModelsShown))
        models.push_back({{model}, static_cast<double>(n)});
    return shares("Which processors do the hosts have?", {"processor model"}, models, hosts_seen(db), "the hosts seen");
}

// Unlike the core_counts list of write_fleet, this keeps the hosts whose count is missing, as a
// row "(unknown)".
ReportTable processors_table(QueryRunner& db) {
    Shares processors;
    for (const auto& [cores, n] : hosts_per_core_count(read_cpu_fleet(db)))
        processors.push_back({{cores ? std::to_string(*cores) : "(unknown)"}, static_cast<double>(n)});
    return shares("How many processors do the hosts have?", {"processors"}, processors, hosts_seen(db),
                  "the hosts seen");
}

ReportTable gpus_table(QueryRunner& db) {
    return shares("Which GPUs do the hosts have?", {"vendor", "model"},
                  shares_of(db, "SELECT SUBSTR(key1, 2), SUBSTR(key2, 2), hosts FROM sum_fleet WHERE scope = 'gpu'"
                                " AND hosts <> 0 ORDER BY 3 DESC, 1, 2 LIMIT " + std::to_string(kModelsShown), 2),
                  hosts_seen(db), "the hosts seen");
}

}  // namespace report_html
