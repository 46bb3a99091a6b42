/*
 * Registers SQL functions on an SQLite connection so that queries written for both databases find
 * the same names. SQLite calls the scalar callbacks once per row, while string_agg keeps a heap
 * string per group that agg_step fills and agg_final hands over and frees. add_math_functions
 * decides what to register from the library's version and build options.
 */
#include "db/sqlite_math.h"

#include <cmath>
#include <string>

namespace report {
namespace {

// As SQLite's own: NULL stays NULL, an integer stays itself.
void sql_floor(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Text that reads as a number counts as one: '2.5' gives 2, and -2.5 gives -3.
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
    // Written as !(x > 0) so that NaN is turned away along with zero and negatives.
    if ((type != SQLITE_INTEGER && type != SQLITE_FLOAT) || !(x > 0)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_double(ctx, log_fn(x));
}

// string_agg(value, separator), as PostgreSQL's and SQLite's own from 3.44:
// the group's values joined, NULLs left out; NULL for none.
void agg_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // SQLite zeroes this memory on a group's first call, so a null pointer means no value has been
    // joined yet.
    auto** text = static_cast<std::string**>(sqlite3_aggregate_context(ctx, sizeof(std::string*)));
    if (!text) return sqlite3_result_error_nomem(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const char* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (!*text) {
        *text = new std::string();
    } else {
        const char* sep = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        if (sep) (*text)->append(sep, static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    }
    if (v) (*text)->append(v, static_cast<size_t>(bytes));
}

void agg_final(sqlite3_context* ctx) {
    // Size 0 allocates nothing: a group without a single step gets null here.
    auto** text = static_cast<std::string**>(sqlite3_aggregate_context(ctx, 0));
    if (!text || !*text) return sqlite3_result_null(ctx);
    // SQLITE_TRANSIENT has SQLite copy the text before the string is deleted.
    sqlite3_result_text(ctx, (*text)->data(), static_cast<int>((*text)->size()), SQLITE_TRANSIENT);
    delete *text;
}

// std::log is overloaded; sql_log's template argument needs one plain function.
double natural_log(double x) { return std::log(x); }
double decimal_log(double x) { return std::log10(x); }

}  // namespace

bool add_math_functions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    if (sqlite3_libversion_number() < 3044000 &&
        sqlite3_create_function(db, "string_agg", 2, flags, nullptr, nullptr, agg_step, agg_final) != SQLITE_OK)
        return false;
    if (sqlite3_compileoption_used("ENABLE_MATH_FUNCTIONS")) return true;
    return sqlite3_create_function(db, "floor", 1, flags, nullptr, sql_floor, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "ln", 1, flags, nullptr, sql_log<natural_log>, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "log10", 1, flags, nullptr, sql_log<decimal_log>, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace report
