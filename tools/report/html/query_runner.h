// Runs the report's queries against the store and reads their text rows.
// The first failure is kept and later queries are skipped, so a section
// can run its queries in a row and the caller checks once at the end.
// Each text is run once: sections that ask the same question share the
// answer.
// Every query text is fixed by this program: nothing from the records is
// ever spliced into SQL (grouped queries return all groups at once).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/store.h"

namespace report_html {

using report::TextRow;

class QueryRunner {
public:
    explicit QueryRunner(report::Store& store) : store_(store) {}

    // The query's rows, kept while the runner lives; none once a query has failed.
    const std::vector<TextRow>& rows(const std::string& sql);
    // The first row's first column as a number (0 when there is none).
    double scalar(const std::string& sql);

    const report::StoreResult& status() const { return status_; }

private:
    report::Store& store_;
    report::StoreResult status_;
    std::map<std::string, std::vector<TextRow>> answers_;
    const std::vector<TextRow> none_;
};

std::string text_at(const TextRow& row, size_t column, const char* fallback = "");
double number_at(const TextRow& row, size_t column, double fallback = 0);
std::optional<double> maybe_number_at(const TextRow& row, size_t column);

// SQL for nearest-rank quantiles of column `v` of the row source `source`
// (a SELECT giving the columns `groups` and `v`), one row per group:
// the group columns, the count, then one column per quantile in order.
// Quantile 0 is the minimum and 1 the maximum. Both databases run it.
std::string quantile_sql(const std::string& source, const std::string& groups, const std::vector<double>& quantiles);

}  // namespace report_html
