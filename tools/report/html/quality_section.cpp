// Data quality: what was read, what fitted no record kind (with the first
// such line of each file), duplicate finish groups dropped, and files that
// could not be taken as a whole.
#include "report_data.h"

namespace report_html {

namespace {

constexpr int kExamplesShown = 50;
constexpr int kExampleLength = 400;  // characters of a rejected line shown

}  // namespace

void write_quality(QueryRunner& db, JsonWriter& out) {
    const std::vector<TextRow> totals = db.rows(
        "SELECT COUNT(*), SUM(ingested_bytes), SUM(records), SUM(bad_lines),"
        " SUM(CASE WHEN bad_lines > 0 THEN 1 ELSE 0 END), SUM(duplicate_groups),"
        " SUM(CASE WHEN problem IS NOT NULL THEN 1 ELSE 0 END) FROM files");
    const TextRow t = totals.empty() ? TextRow() : totals[0];
    static const char* const names[] = {"files", "bytes", "records", "rejected", "files_with_rejects",
                                        "duplicate_groups", "files_with_problems"};
    out.begin_object();
    for (size_t i = 0; i < 7; ++i) out.key(names[i]).value(number_at(t, i));

    const std::string limit = " LIMIT " + std::to_string(kExamplesShown);
    const std::string shown = std::to_string(kExampleLength);
    out.key("rejected_examples").begin_array();
    for (const TextRow& r : db.rows("SELECT path, bad_lines, SUBSTR(first_bad, 1, " + shown +
                                    ") FROM files WHERE bad_lines > 0 ORDER BY bad_lines DESC, path" + limit)) {
        out.begin_object().key("file").value(text_at(r, 0)).key("count").value(number_at(r, 1));
        out.key("first").value(text_at(r, 2)).end_object();
    }
    out.end_array();

    out.key("problems").begin_array();
    for (const TextRow& r : db.rows("SELECT path, SUBSTR(problem, 1, " + shown +
                                    ") FROM files WHERE problem IS NOT NULL ORDER BY path" + limit)) {
        out.begin_object().key("file").value(text_at(r, 0)).key("problem").value(text_at(r, 1)).end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace report_html
