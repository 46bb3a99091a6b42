#include "db/sqlite_math.h"

#include <cmath>

namespace report {
namespace {

// As SQLite's own: NULL stays NULL, an integer stays itself.
void sql_floor(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_numeric_type(argv[0])) {
        case SQLITE_INTEGER: sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0])); break;
        case SQLITE_FLOAT: sqlite3_result_double(ctx, std::floor(sqlite3_value_double(argv[0]))); break;
        default: sqlite3_result_null(ctx);
    }
}

// NULL for NULL, text and numbers outside the logarithm's domain, as SQLite's own.
template <double (*log_fn)(double)>
void sql_log(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_numeric_type(argv[0]);
    const double x = sqlite3_value_double(argv[0]);
    if ((type != SQLITE_INTEGER && type != SQLITE_FLOAT) || !(x > 0)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_double(ctx, log_fn(x));
}

double natural_log(double x) { return std::log(x); }
double decimal_log(double x) { return std::log10(x); }

}  // namespace

bool add_math_functions(sqlite3* db) {
    if (sqlite3_compileoption_used("ENABLE_MATH_FUNCTIONS")) return true;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function(db, "floor", 1, flags, nullptr, sql_floor, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "ln", 1, flags, nullptr, sql_log<natural_log>, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "log10", 1, flags, nullptr, sql_log<decimal_log>, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace report
