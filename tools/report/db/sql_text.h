// Statements both databases run alike: the upserts that merge a batch
// into what is stored. Spelled once; each backend feeds them its own way
// (bound values for SQLite, staging tables for PostgreSQL).
#pragma once

#include <string>
#include <vector>

namespace report {

// The generated key column of the schema, per database.
std::string schema_for(bool postgresql);

// Columns of `results` a batch writes, in the order the backends bind them.
extern const char* const kResultColumns;
constexpr int kResultColumnCount = 25;

// INSERT INTO results (kResultColumns) <source> ON CONFLICT ... [RETURNING <returning>].
// A stored finish group is kept: a later one changes none of its figures.
std::string results_upsert(const std::string& source, const std::string& returning);

// The files row after a batch: offsets replaced, counts added.
extern const char* const kFileUpdateSet;

// Columns added to tables since the first databases were made, each added
// to an older database on opening it.
extern const char* const kAddFilesModel;
extern const char* const kAddResultsVersion;  // with kAddResultsOwn: before the results' version numbers
extern const char* const kAddResultsOwn;
// Before results kept their samples' peaks: the columns, then their values
// from the samples stored (once the schema is in place, before the rebuild).
extern const char* const kAddResultsPeakWorkingSet;
extern const char* const kAddResultsPeakSlot;
extern const char* const kFillResultsPeaks;

// Run on a database made before the summaries were per version number,
// before the schema is made and the summaries computed anew.
const std::vector<std::string>& summary_upgrade_statements();

}  // namespace report
