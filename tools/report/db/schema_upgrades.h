// The changes made to the report database's tables since the first
// databases, in the order they were made. Both stores bring an older
// database up to date with the same statements, in the same order.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace report {

// The (table, column) pairs a database has.
using SchemaColumns = std::set<std::pair<std::string, std::string>>;

// What brings a database with `columns` to the current schema: each change
// it lacks, the schema, what fills the new columns, then the summaries
// computed anew when a change altered them. Empty when the database is
// current (a new database gets the schema and empty summaries).
std::vector<std::string> schema_statements(const SchemaColumns& columns, bool postgresql);

}  // namespace report
