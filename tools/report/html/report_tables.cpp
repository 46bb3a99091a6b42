/*
 * Keeps the ordered list of table makers and serves it by name, one table at a time or all in a
 * row. Each maker takes the same TableSources and passes on the parts its table needs, so a new
 * table is one more entry here.
 */
#include "report_tables.h"

namespace report_html {

const std::vector<TableMaker>& report_tables() {
    // The list is built on first use and lives until the program ends, so the pointers table_named
    // returns stay valid. Its order is the order of all_tables.
    static const std::vector<TableMaker> list = {
        {"versions", [](const TableSources& f) { return versions_table(f.versions); }},
        {"bounds", [](const TableSources& f) { return bounds_table(f.versions); }},
        {"limits", [](const TableSources& f) { return limits_table(f.versions); }},
        {"errors", [](const TableSources& f) { return errors_table(f.db); }},
        {"measurement", [](const TableSources& f) { return measurement_table(f.versions); }},
        {"hosts", [](const TableSources& f) { return outlier_hosts_table(f.db); }},
        {"activity", [](const TableSources& f) { return activity_table(f.db, f.window); }},
        {"app_time", [](const TableSources& f) { return app_time_table(f.db, f.window); }},
        {"platforms", [](const TableSources& f) { return platforms_table(f.db); }},
        {"cpu_models", [](const TableSources& f) { return cpu_models_table(f.db); }},
        {"processors", [](const TableSources& f) { return processors_table(f.db); }},
        {"gpus", [](const TableSources& f) { return gpus_table(f.db); }},
    };
    return list;
}

const TableMaker* table_named(const std::string& name) {
    for (const TableMaker& t : report_tables())
        if (name == t.name) return &t;
    return nullptr;
}

ReportTable make_table(const TableMaker& maker, const TableSources& from) {
    ReportTable t = maker.make(from);
    // The name comes from the list entry, so the name a table is looked up by and the one it
    // carries cannot differ.
    t.name = maker.name;
    return t;
}

std::vector<ReportTable> all_tables(const TableSources& from) {
    std::vector<ReportTable> out;
    for (const TableMaker& t : report_tables()) out.push_back(make_table(t, from));
    return out;
}

}  // namespace report_html
