/*
 * Checks the percentiles printed by the report tool against exact ones worked out from the
 * database rows. percentile_accuracy reads the tool's "versions" and "limits" tables as CSV, then
 * queries the results itself and groups their figures in a map, first by version key and then by
 * figure name. compare_table looks up each table row in that map by the same key, takes the
 * nearest-rank percentile and records the relative error in one Accuracy shared by both tables.
 * The two places that build the key must stay identical, down to the text forms made by shown,
 * version_text and spreadsheet.
 */
#include "percentile_accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "db/store.h"

namespace bench {
namespace {

using Row = std::vector<std::string>;

// RFC 4180 as `taskscope-report csv` writes it (a leading apostrophe on
// texts a spreadsheet would run is kept: keys are compared as written).
std::vector<Row> parse_csv(const std::string& text) {
    // Starts with one open row, and each newline opens another, so the empty row after the last
    // newline is dropped at the end. A field is stored by the comma or newline that ends it, so
    // the text has to end with a newline. A carriage return outside quotes is ignored, which makes
    // CRLF and LF read alike.
    std::vector<Row> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and the extra ++i
            // steps over its second half. This test must come before the one for a closing quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r') {
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// Returns an empty string when the command cannot be started, which parse_csv turns into a table
// without rows.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A NULL and an empty text are shown alike, so rows of both kinds fall under one key.
std::string shown(const std::optional<std::string>& v) { return !v || v->empty() ? "(unknown)" : *v; }

// The last two digits are the minor part, padded to two places: 705 becomes "7.05" and 1200
// becomes "12.00".
std::string version_text(const std::optional<std::string>& v) {
    if (!v) return "(unknown)";
    const long n = std::atol(v->c_str());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%02ld", n / 100, n % 100);
    return buf;
}

// Repeats the apostrophe that the CSV puts before texts starting with one of these characters, so
// "=x" becomes "'=x" and the keys still match.
std::string spreadsheet(const std::string& text) {
    return !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos ? "'" + text : text;
}

// The rank is q times n rounded up and at least 1: five values at q 0.5 give 2.5, so rank 3, index
// 2. The list must not be empty. nth_element puts only that one position right and leaves the rest
// partly reordered.
double nearest_rank(std::vector<double>& values, double q) {
    const size_t n = values.size();
    const size_t rank = std::max<size_t>(1, static_cast<size_t>(std::ceil(q * static_cast<double>(n))));
    std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
    return values[rank - 1];
}

}  // namespace

namespace {

// Ties a column heading of the CSV to the name its raw values have in the map, with the percentile
// to take. The heading must match the table's text exactly.
struct Cell {
    const char* column;
    const char* figure;
    double q;
    double factor = 1;  // a suggested figure: the percentile times this
};

// Compares each percentile `table` shows with the exact one of `values`.
void compare_table(const std::vector<Row>& table, const std::vector<Cell>& cells,
                   std::map<std::string, std::map<std::string, std::vector<double>>>& values, Accuracy& a,
                   bool count_exact) {
    // Columns are found by their heading, so their order in the table does not matter.
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < table[0].size(); ++i) at[table[0][i]] = i;
    for (size_t i = 1; i < table.size(); ++i) {
        const Row& row = table[i];
        if (row.size() != table[0].size()) continue;
        // Must be joined in the same order and with the same separator as the key in
        // percentile_accuracy, otherwise no row finds its values.
        const std::string key = row[at["project"]] + "\n" + row[at["application"]] + "\n" + row[at["version"]] + "\n" +
                                row[at["platform"]] + "\n" + row[at["plan class"]];
        if (count_exact && row[at["percentiles"]] == "exact") ++a.exact_rows;
        auto found = values.find(key);
        for (const auto& c : cells) {
            const std::string& text = row[at[c.column]];
            // An empty cell shows no percentile, so there is nothing to compare and it does not
            // count.
            if (text.empty()) continue;
            std::vector<double> list;
            if (found != values.end() && found->second.count(c.figure)) list = found->second[c.figure];
            if (list.empty()) {
                // A percentile shown where the raw rows hold no value counts as an infinite error,
                // so it outranks any finite one. It is not added to `compared`.
                a.largest = INFINITY;
                a.where = std::string(c.column) + " shown without values: " + key;
                continue;
            }
            const double exact = nearest_rank(list, c.q) * c.factor, value = std::atof(text.c_str());
            ++a.compared;
            // The error is relative: 198 shown for an exact 200 is 0.01. An exact value of 0
            // cannot be divided by, so a shown 0 counts as no error and anything else as infinite.
            const double error = exact == 0 ? (value == 0 ? 0 : INFINITY) : std::fabs(value - exact) / std::fabs(exact);
            // The lookup creates the entry at 0, so a column that was compared is listed even when
            // it had no error.
            double& column_largest = a.largest_by_column[c.column];
            column_largest = std::max(column_largest, error);
            // The empty test lets the first compared cell fill `where` even with an error of 0.
            // After that only a strictly larger error replaces it, so of equal errors the first is
            // kept.
            if (error > a.largest || a.where.empty()) {
                if (error >= a.largest) {
                    a.largest = error;
                    char buf[256];
                    std::snprintf(buf, sizeof buf, "%s of %s %s: shown %s, exact %.6g", c.column,
                                  row[at["application"]].c_str(), row[at["version"]].c_str(), text.c_str(), exact);
                    a.where = buf;
                }
            }
        }
    }
}

std::vector<Row> csv_table(const std::string& report_tool, const std::string& db_url, const char* name) {
    return parse_csv(command_output("'" + report_tool + "' csv --db '" + db_url + "' " + name + " 2>/dev/null"));
}

}  // namespace

Accuracy percentile_accuracy(const std::string& report_tool, const std::string& db_url, bool samples_kept) {
    Accuracy a;
    const std::vector<Row> table = csv_table(report_tool, db_url, "versions");
    const std::vector<Row> limits = csv_table(report_tool, db_url, "limits");
    // A versions table with just its heading has nothing to compare. The limits table may consist
    // of its heading alone; that case is handled further down.
    if (table.size() < 2 || limits.empty()) {
        a.problem = "no versions table";
        return a;
    }

    report::StoreResult opened;
    auto store = report::open_store(report::parse_db_url(db_url), 60, opened);
    if (!store) {
        a.problem = opened.message;
        return a;
    }
    // The figures each finished result holds, by their own definitions.
    std::vector<report::TextRow> rows;
    // Both forms supply two columns, so the positions after them do not change. The CASE without
    // an ELSE gives NULL for a result that was never sampled, which keeps its stored peaks out of
    // the percentiles.
    const std::string peaks = samples_kept
        ? "(SELECT MAX(working_set_bytes) FROM usage_samples u WHERE u.result_id = r.result_id), "
          "(SELECT MAX(slot_kib) FROM usage_samples u WHERE u.result_id = r.result_id)"
        : "CASE WHEN r.samples > 0 THEN r.peak_working_set END, CASE WHEN r.samples > 0 THEN r.peak_slot_kib END";
    // The loop below reads these columns by position: 0 to 4 form the key, 10 and 11 are the two
    // peaks, 17 is exit_status and 18 is failure_elapsed. A column added in the middle shifts
    // every index after it.
    const report::StoreResult r = store->query(
        "SELECT project, app_name, version_num, platform, plan_class, finished, final_elapsed, final_cpu_time, "
        "claimed_cpus, deadline - finished_at, " + peaks + ", fpops_est, fpops_bound, memory_bound, disk_bound, "
        "flops, exit_status, failure_elapsed FROM results r",
        rows);
    if (!r.ok()) {
        a.problem = r.message;
        return a;
    }
    constexpr double MiB = 1024.0 * 1024.0;
    // column of the table -> values, per version key
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
    for (const report::TextRow& x : rows) {
        const std::string key = spreadsheet(shown(x[0])) + "\n" + spreadsheet(shown(x[1])) + "\n" +
                                version_text(x[2]) + "\n" + spreadsheet(shown(x[3])) + "\n" +
                                spreadsheet(x[4].value_or(""));
        auto& v = values[key];
        // A NULL stays absent instead of becoming 0, so it does not pull a percentile down.
        auto num = [&](size_t i) { return x[i] ? std::optional<double>(std::atof(x[i]->c_str())) : std::nullopt; };
        // The claimed CPUs and the two fpops figures are taken from every result, running ones
        // included; the figures after the `finished` test come from finished results only.
        if (auto c = num(8)) v["CPUs claimed"].push_back(*c);
        const auto est = num(12), bound = num(13), memory = num(14), disk = num(15), flops = num(16);
        if (est) v["rsc_fpops_est"].push_back(*est);
        if (bound) v["rsc_fpops_bound"].push_back(*bound);
        if (!x[5] || *x[5] != "1") continue;
        const auto elapsed = num(6), cpu = num(7), slack = num(9), ws = num(10), slot = num(11);
        // A result counts as failed as soon as an exit status is stored, whatever its value.
        const bool failed = x[17].has_value();
        if (elapsed) v["elapsed"].push_back(*elapsed);
        if (cpu) v["CPU time"].push_back(*cpu);
        // CPU time over elapsed time is the average number of CPUs in use: 5400 s over 3600 s is
        // 1.5. A zero elapsed time is left out because it would divide by zero.
        if (elapsed && cpu && *elapsed > 0 && *cpu >= 0) v["CPUs used"].push_back(*cpu / *elapsed);
        // The slack is in seconds and the table shows hours. It is negative for a result that
        // finished after its deadline.
        if (slack) v["slack"].push_back(*slack / 3600);
        if (ws) v["working set"].push_back(*ws / MiB);
        // Slot sizes are stored in KiB, hence the step through bytes: 2048 KiB gives 2 MiB.
        if (slot) v["slot size"].push_back(*slot * 1024 / MiB);
        // Against the limits, as the client applies them.
        const auto ran = num(18) ? num(18) : elapsed;
        // Only results that did not fail say how good the estimate was. With an estimate of 3.6e12
        // operations at 1e9 per second, 3600 s are expected; 7200 s elapsed gives an error of 2
        // and 7.2e12 operations.
        if (!failed && elapsed && est && flops && *est > 0 && *flops > 0) {
            v["estimate error"].push_back(*elapsed / (*est / *flops));
            v["operations"].push_back(*elapsed * *flops);
        }
        // Failed results count here too, with failure_elapsed in preference to the final elapsed
        // time, so runs that ended near the limit are not lost.
        if (ran && bound && flops && *bound > 0 && *flops > 0) {
            // A limit that works out below 120 s is replaced by 43200 s: a bound of 1e11 at 1e9
            // per second would be 100 s, so 43200 s is used.
            const double limit = *bound / *flops < 120 ? 43200 : *bound / *flops;
            v["time limit"].push_back(*ran / limit);
        }
        // This and the disk figure are shares of the bound, so 1 means the peak just reached it.
        // Bounds of zero or less are skipped, as no share can be formed.
        if (ws && memory && *memory > 0) v["memory bound"].push_back(*ws / *memory);
        if (slot && disk && *disk > 0) v["disk bound"].push_back(*slot * 1024 / *disk);
    }
    // Slack is checked at p10 instead of a high percentile, because the small values are the tight
    // ones.
    const std::vector<Cell> cells = {
        {"elapsed p50 (s)", "elapsed", 0.5},          {"elapsed p90 (s)", "elapsed", 0.9},
        {"elapsed p99 (s)", "elapsed", 0.99},         {"CPU time p50 (s)", "CPU time", 0.5},
        {"CPU time p90 (s)", "CPU time", 0.9},        {"CPU time p99 (s)", "CPU time", 0.99},
        {"CPUs used p50", "CPUs used", 0.5},          {"CPUs used p90", "CPUs used", 0.9},
        {"CPUs claimed p50", "CPUs claimed", 0.5},    {"working set p50 (MiB)", "working set", 0.5},
        {"working set p99 (MiB)", "working set", 0.99}, {"slot size p50 (MiB)", "slot size", 0.5},
        {"slot size p99 (MiB)", "slot size", 0.99},   {"slack p50 (h)", "slack", 0.5},
        {"slack p10 (h)", "slack", 0.1},
    };
    // Only this call counts the rows marked "exact", so exact_rows covers the versions table
    // alone.
    compare_table(table, cells, values, a, true);
    // A q of 1 gives rank n, which is the maximum. The last cell also uses the factor: the
    // suggested bound is compared with three times the p99 of the operations.
    const std::vector<Cell> limit_cells = {
        {"estimate error p10", "estimate error", 0.1}, {"estimate error p50", "estimate error", 0.5},
        {"estimate error p90", "estimate error", 0.9}, {"time limit p99", "time limit", 0.99},
        {"time limit max", "time limit", 1},           {"memory bound p99", "memory bound", 0.99},
        {"memory bound max", "memory bound", 1},       {"disk bound p99", "disk bound", 0.99},
        {"disk bound max", "disk bound", 1},           {"rsc_fpops_est in force (p50)", "rsc_fpops_est", 0.5},
        {"suggested rsc_fpops_est", "operations", 0.5}, {"rsc_fpops_bound in force (p50)", "rsc_fpops_bound", 0.5},
        {"suggested rsc_fpops_bound", "operations", 0.99, 3},
    };
    // A limits table with no rows below its heading is passed over, and the errors found in the
    // versions table stand.
    if (limits.size() > 1) compare_table(limits, limit_cells, values, a, false);
    return a;
}

}  // namespace bench
