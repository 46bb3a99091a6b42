/*
 * Runs the report's SQL, remembers each answer by its query text, and turns text cells into
 * strings and numbers. The first failure is kept in status_: from then on rows() runs nothing and
 * returns no rows, so sections can query without checking, and the status must be looked at in the
 * end.
 */
#include "query_runner.h"

#include <cstdlib>

namespace report_html {

const std::vector<TextRow>& QueryRunner::rows(const std::string& sql) {
    if (!status_.ok()) return none_;
    const auto known = answers_.find(sql);
    if (known != answers_.end()) return known->second;
    std::vector<TextRow> result;
    status_ = store_.query(sql, result);
    if (!status_.ok()) return none_;
    return answers_.emplace(sql, std::move(result)).first->second;
}

double QueryRunner::scalar(const std::string& sql) {
    const std::vector<TextRow>& result = rows(sql);
    return result.empty() ? 0 : number_at(result.front(), 0);
}

std::string text_at(const TextRow& row, size_t column, const char* fallback) {
    if (column >= row.size() || !row[column]) return fallback;
    return *row[column];
}

std::optional<double> maybe_number_at(const TextRow& row, size_t column) {
    // NULL, empty and missing cells all count as no number.
    if (column >= row.size() || !row[column] || row[column]->empty()) return std::nullopt;
    const char* text = row[column]->c_str();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Nothing could be read as a number. Text after a number is ignored, so "12 MHz" gives 12.
    if (end == text) return std::nullopt;
    return value;
}

double number_at(const TextRow& row, size_t column, double fallback) {
    return maybe_number_at(row, column).value_or(fallback);
}

// `source` must yield the group columns and a value named v. The result has the groups, the number
// of non-NULL values, then one column per quantile in the order given.
std::string quantile_sql(const std::string& source, const std::string& groups, const std::vector<double>& quantiles) {
    std::string sql = "WITH src AS (" + source + "), ranked AS (SELECT " + groups +
                      ", v, ROW_NUMBER() OVER (PARTITION BY " + groups + " ORDER BY v) AS rn, COUNT(*) OVER (PARTITION BY " +
                      groups + ") AS n FROM src WHERE v IS NOT NULL) SELECT " + groups + ", MAX(n)";
    for (double q : quantiles) {
        // The smallest value whose rank reaches q * n: the nearest-rank quantile.
        sql += ", MIN(CASE WHEN rn >= " + std::to_string(q) + " * n THEN v END)";
    }
    return sql + " FROM ranked GROUP BY " + groups + " ORDER BY " + groups;
}

}  // namespace report_html
