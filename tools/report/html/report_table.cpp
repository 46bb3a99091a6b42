/*
 * Turns figures into text cells, and whole tables into CSV or JSON. Both outputs start from the
 * same cells: csv_text sends the titles and each row through csv_line, which guards and quotes
 * field by field, while write_table hands the cells to the JSON writer as they are. A missing or
 * non-finite figure becomes an empty cell.
 */
#include "report_table.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace report_html {

std::string cell(double value) {
    if (!std::isfinite(value)) return "";
    char buf[48];
    // Large values avoid %g, which would write 1234.6 as 1.23e+03 instead of 1235.
    if (std::fabs(value) >= 1000 || value == std::floor(value)) std::snprintf(buf, sizeof buf, "%.0f", value);
    else std::snprintf(buf, sizeof buf, "%.3g", value);
    return buf;
}

std::string cell(std::optional<double> value) { return value ? cell(*value) : std::string(); }

std::string cell_integer(int64_t value) { return std::to_string(value); }

std::string cell_figure(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "";
    char buf[48];
    // 12.3456 gives 12.35 where cell() gives 12.3.
    if (std::fabs(*value) >= 1000 || *value == std::floor(*value)) std::snprintf(buf, sizeof buf, "%.0f", *value);
    else std::snprintf(buf, sizeof buf, "%.4g", *value);
    return buf;
}

namespace {

// [-+]? (digits [. digits?] | . digits) ([eE] [-+]? digits)?, read in one
// pass: a regular expression matcher backtracks over a long run of digits
// (a cell of a megabyte from a host would take hours, or overflow the stack).
bool is_number(const std::string& field) {
    size_t at = 0;
    const auto digits = [&] {
        const size_t start = at;
        while (at < field.size() && field[at] >= '0' && field[at] <= '9') ++at;
        return at > start;
    };
    const auto take = [&](std::string_view any) {
        if (at == field.size() || any.find(field[at]) == std::string_view::npos) return false;
        ++at;
        return true;
    };
    take("+-");
    const bool whole = digits();
    // "5." passes by its whole part and ".5" by its fraction; a lone "." has neither and fails.
    const bool fraction = take(".") && digits();
    if (!whole && !fraction) return false;
    // Once an exponent is begun it needs a digit: "1e5" is a number, "1e" is not.
    if (take("eE")) {
        take("+-");
        if (!digits()) return false;
    }
    // Anything left over makes the field text: "-3" is a number, "-3+A1" is not and gets the
    // apostrophe.
    return at == field.size();
}

// Text from the hosts that a spreadsheet would take for a formula starts
// with an apostrophe, which shows it as text; numbers stay as they are.
std::string spreadsheet_safe(const std::string& field) {
    if (field.empty() || std::string("=+-@\t\r").find(field[0]) == std::string::npos || is_number(field)) return field;
    return "'" + field;
}

void csv_field(std::string& out, const std::string& raw) {
    // The apostrophe goes in before the quotes, so that it ends up inside them: =1,2 is written as
    // "'=1,2".
    const std::string field = spreadsheet_safe(raw);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside a quoted field is doubled, or it would end the field.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csv_line(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        csv_field(out, fields[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string csv_text(const ReportTable& table) {
    std::string out;
    csv_line(out, table.columns);
    for (const auto& row : table.rows) csv_line(out, row);
    return out;
}

namespace {

// "columns": [...], "rows": [[...], ...]
void write_columns_and_rows(JsonWriter& out, const std::vector<std::string>& columns,
                            const std::vector<std::vector<std::string>>& rows) {
    out.key("columns").begin_array();
    for (const std::string& c : columns) out.value(c);
    out.end_array().key("rows").begin_array();
    for (const auto& row : rows) {
        out.begin_array();
        for (const std::string& c : row) out.value(c);
        out.end_array();
    }
    out.end_array();
}

}  // namespace

void write_table(JsonWriter& out, const ReportTable& table) {
    out.begin_object().key("name").value(table.name).key("title").value(table.title).key("note").value(table.note);
    write_columns_and_rows(out, table.columns, table.rows);
    // The "view" key is left out for a table without a view, so a reader of the JSON must treat it
    // as optional.
    if (!table.view_columns.empty()) {
        out.key("view").begin_object();
        write_columns_and_rows(out, table.view_columns, table.view_rows);
        out.end_object();
    }
    out.end_object();
}

}  // namespace report_html
