// Any text a host can send, as the report shows it: a table's cells in the
// page's data block and in the `csv` command's output. The data block
// holds no markup and parses back to the same strings (bytes that are not
// UTF-8 read as U+FFFD); the CSV reads back to the same cells, where no
// cell starts like a spreadsheet formula unless it is a number.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "csv_reader.h"
#include "json_reader.h"
#include "json_writer.h"
#include "page_writer.h"
#include "report_table.h"
#include "utf8_oracle.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// [-+]? (digits [. digits?] | . digits) ([eE] [-+]? digits)? as a state
// machine, apart from the writer's own reading of it.
bool is_number(std::string_view s) {
    enum State { Start, Sign, Whole, Dot, Fraction, E, ESign, Exponent, No };
    State state = Start;
    for (const char c : s) {
        const bool digit = c >= '0' && c <= '9', sign = c == '+' || c == '-', e = c == 'e' || c == 'E';
        switch (state) {
            case Start: state = sign ? Sign : digit ? Whole : c == '.' ? Dot : No; break;
            case Sign: state = digit ? Whole : c == '.' ? Dot : No; break;
            case Whole: state = digit ? Whole : c == '.' ? Fraction : e ? E : No; break;
            case Dot: state = digit ? Fraction : No; break;
            case Fraction: state = digit ? Fraction : e ? E : No; break;
            case E: state = sign ? ESign : digit ? Exponent : No; break;
            case ESign:
            case Exponent: state = digit ? Exponent : No; break;
            case No: return false;
        }
    }
    return state == Whole || state == Fraction || state == Exponent;
}

bool runs_as_formula(std::string_view s) {
    return !s.empty() && s[0] != '\0' && std::strchr("=+-@\t\r", s[0]) && !is_number(s);
}

void check_csv(const report_html::ReportTable& table) {
    csv_reader::Rows rows;
    require(csv_reader::read(report_html::csv_text(table), rows));
    require(rows.size() == table.rows.size() + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string>& written = r == 0 ? table.columns : table.rows[r - 1];
        require(rows[r].size() == written.size());
        for (size_t c = 0; c < written.size(); ++c) {
            require(!runs_as_formula(rows[r][c]));
            require(rows[r][c] == (runs_as_formula(written[c]) ? "'" + written[c] : written[c]));
        }
    }
}

const json_reader::Value& member(const json_reader::Value& object, const std::string& key) {
    for (size_t i = 0; i < object.keys.size(); ++i)
        if (object.keys[i] == key) return object.items[i];
    std::abort();
}

void require_strings(const json_reader::Value& array, const std::vector<std::string>& texts) {
    require(array.type == json_reader::Value::Type::Array && array.items.size() == texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        require(array.items[i].type == json_reader::Value::Type::String);
        require(array.items[i].text == utf8_oracle::repaired(texts[i]));
    }
}

void check_page(const report_html::ReportTable& table) {
    report_html::JsonWriter out;
    out.begin_object().key("tables").begin_array();
    report_html::write_table(out, table);
    out.end_array().end_object();
    const std::string page = report_html::render_page(out.text());

    // The block as the browser cuts it out: from its element's start tag,
    // which comes after the chart libraries (found once, in a page without
    // data), up to the first "</script".
    static const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    static const size_t start = report_html::render_page("").find(open) + open.size();
    require(page.compare(start - open.size(), open.size(), open) == 0);
    const size_t end = page.find("</script", start);
    const std::string_view block = std::string_view(page).substr(start, end - start);
    require(block == out.text());
    // No markup, and nothing the HTML parser rewrites (CR, NUL).
    require(block.find_first_of(std::string_view("<\r\0", 3)) == std::string_view::npos);

    json_reader::Value data;
    require(json_reader::Reader(block).read(data));
    const json_reader::Value& shown = member(data, "tables").items.at(0);
    require(member(shown, "name").text == utf8_oracle::repaired(table.name));
    require_strings(member(shown, "columns"), table.columns);
    const json_reader::Value& rows = member(shown, "rows");
    require(rows.items.size() == table.rows.size());
    for (size_t r = 0; r < table.rows.size(); ++r) require_strings(rows.items[r], table.rows[r]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    report_html::ReportTable table;
    const size_t width = input.ConsumeIntegralInRange<size_t>(1, 4);
    table.name = input.ConsumeRandomLengthString();
    for (size_t c = 0; c < width; ++c) table.columns.push_back(input.ConsumeRandomLengthString());
    while (input.remaining_bytes() > 0) {
        std::vector<std::string>& row = table.rows.emplace_back();
        for (size_t c = 0; c < width; ++c) row.push_back(input.ConsumeRandomLengthString());
    }
    check_csv(table);
    check_page(table);
    return 0;
}
