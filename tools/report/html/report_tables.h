// The report's tables, in the page's order: the page shows every one, and
// `taskscope-report csv NAME` writes any one of them.
#pragma once

#include <string>
#include <vector>

#include "summaries.h"

namespace report_html {

struct TableMaker {
    const char* name;  // for `csv NAME` and the downloaded file
    ReportTable (*make)(const TableSources& from);
};

const std::vector<TableMaker>& report_tables();

// The maker of the table `name`; null when there is none.
const TableMaker* table_named(const std::string& name);

// The table `maker` makes, named by it.
ReportTable make_table(const TableMaker& maker, const TableSources& from);

// Every table, in the page's order.
std::vector<ReportTable> all_tables(const TableSources& from);

}  // namespace report_html
