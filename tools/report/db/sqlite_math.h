#pragma once
// The SQL math functions the report's queries call (floor, ln, log10), for an
// SQLite built without its own (they came in 3.35, optional; the server
// package's SQLite is 3.34), and string_agg (3.44). PostgreSQL has them
// built in.
#include <sqlite3.h>

namespace report {

// Adds floor, ln, log10 and string_agg to the connection where the library lacks them.
// Returns false when they could not be added.
bool add_math_functions(sqlite3* db);

}  // namespace report
