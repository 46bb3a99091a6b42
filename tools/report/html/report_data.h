// The report's data: everything the page shows, aggregated by the
// database, as one JSON object (the page's data block). Its size depends
// on the number of applications shown and the spread of the values, not
// on the number of files or results.
#pragma once

#include <string>

#include "db/store.h"
#include "json_writer.h"
#include "query_runner.h"
#include "summaries.h"

namespace report_html {

struct ReportInfo {
    std::string generated;  // when, as shown on the page
    std::string source;     // the database, as shown (no password)
};

// A time (seconds since the epoch) in UTC, with strftime's `format`.
std::string utc_text(double seconds, const char* format = "%Y-%m-%d %H:%M UTC");

// Fills `json` with the data object; returns the first database failure.
report::StoreResult build_report_data(report::Store& store, const ReportInfo& info, const TimeWindow& window,
                                      std::string& json);

// The sections, each one key of the data object.
void write_fleet(QueryRunner& db, JsonWriter& out);
void write_applications(QueryRunner& db, const VersionSummaries& s, JsonWriter& out);
void write_quality(QueryRunner& db, JsonWriter& out);

}  // namespace report_html
