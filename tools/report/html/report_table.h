// A table of the report: shown on the page (sortable, downloadable as
// CSV) and written by `taskscope-report csv NAME`. Cells are text, made
// once here, so that the page's CSV and the command's are the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_writer.h"

namespace report_html {

struct ReportTable {
    std::string name;   // for `csv NAME` and the downloaded file
    std::string title;  // the question it answers
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string note;   // how its figures are made, shown under it
    // What the page shows first, when the table is too wide to read at a
    // glance: a few columns made from these rows, one row each; the page
    // keeps every column behind it, and the CSV is `columns` and `rows`.
    std::vector<std::string> view_columns;
    std::vector<std::vector<std::string>> view_rows;
};

// Numbers as the tables show them: whole numbers in full, others with
// three significant digits; nothing for a missing value.
std::string cell(double value);
std::string cell(std::optional<double> value);
std::string cell_integer(int64_t value);
// A percentile: four significant digits (1000 and above in whole units),
// so that the rounding adds at most 0.05 % to its error.
std::string cell_figure(std::optional<double> value);

// RFC 4180: fields with a comma, quote or line break quoted, CRLF lines.
// A text that starts like a spreadsheet formula (= + - @, tab, CR) gets a
// leading apostrophe; numbers, negative ones too, are left alone.
std::string csv_text(const ReportTable& table);

void write_table(JsonWriter& out, const ReportTable& table);

}  // namespace report_html
