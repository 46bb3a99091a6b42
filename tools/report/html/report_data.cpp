/*
 * Builds the page's data object by running the sections in turn over one QueryRunner, which shares
 * repeated answers and remembers the first failure. The versions are read once and serve both the
 * applications and the tables. The JSON text reaches the caller when no query has failed.
 */
#include "report_data.h"

#include <ctime>

#include "report_tables.h"

namespace report_html {

std::string utc_text(double seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

report::StoreResult build_report_data(report::Store& store, const ReportInfo& info, const TimeWindow& window,
                                      std::string& json) {
    QueryRunner db(store);
    JsonWriter out;
    out.begin_object();
    out.key("title").value("taskscope report");
    out.key("generated").value(info.generated);
    out.key("source").value(info.source);
    const std::vector<TextRow>& span = db.rows(day_span_sql("sum_host_days"));
    // A store without counts still answers with one row whose columns are null, so the value is
    // tested as well as the row.
    if (!span.empty() && maybe_number_at(span[0], 0)) {
        // Days become seconds: day 1 is 86400, shown as 1970-01-02.
        out.key("first_record").value(utc_text(number_at(span[0], 0) * 86400, "%Y-%m-%d"));
        out.key("last_record").value(utc_text(number_at(span[0], 1) * 86400, "%Y-%m-%d"));
    }
    const VersionSummaries versions = read_versions(db);
    out.key("fleet");
    write_fleet(db, out);
    out.key("apps");
    write_applications(db, versions, out);
    out.key("measurement_apps").value(static_cast<int64_t>(versions.measurement.size()));
    out.key("fewest_for_bound").value(kFewestForBound);
    out.key("tables").begin_array();
    for (const ReportTable& t : all_tables({db, versions, window})) write_table(out, t);
    out.end_array();
    out.key("quality");
    write_quality(db, out);
    out.end_object();
    // After a failure `json` keeps what it held before.
    if (db.status().ok()) json = out.text();
    return db.status();
}

}  // namespace report_html
