// Statements both databases run alike: the upserts that merge a batch
// into what is stored. Spelled once; each backend feeds them its own way
// (bound values for SQLite, staging tables for PostgreSQL).
#pragma once

#include <string>

namespace report {

// The generated key column of the schema, per database.
std::string schema_for(bool postgresql);

// Columns of `results` a batch writes, in the order the backends bind them.
extern const char* const kResultColumns;
constexpr int kResultColumnCount = 25;

// INSERT INTO results (kResultColumns) <source> ON CONFLICT ... [RETURNING <returning>].
// A stored finish group is kept: a later one changes none of its figures.
std::string results_upsert(const std::string& source, const std::string& returning);

// Finishes an own result: $1 elapsed, $2 CPU time, $3 finish, $4 and $5
// peaks, $6 host, $7 work unit.
extern const char* const kFinishOwnResult;
// Whether $1 host has $2 work unit as its own result.
extern const char* const kOwnResultThere;

// The files row after a batch: offsets replaced, counts added.
extern const char* const kFileUpdateSet;

}  // namespace report
