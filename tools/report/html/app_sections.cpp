// Per project and application: results, CPU efficiency, claimed
// processors, usage over a result's life, sizes, deadline slack and new
// work. Each figure is one grouped query over all applications; its rows
// are dealt out to the applications shown (the most followed ones).
#include <map>
#include <utility>

#include "life_bands.h"
#include "report_data.h"

namespace report_html {

namespace {

// Goes into the LIMIT of the first query, which settles the applications shown; all later rows are
// matched against those.
constexpr int kApplicationsShown = 40;
constexpr size_t kClaimedShown = 12;  // resource texts per application

// A macro, so that the text joins the string literals around it at compile time. The names for a
// missing project or application must equal those in the first query of write_applications(), or
// deal() would find no match for the rows.
#define APP_KEY "COALESCE(project, '(unknown)') AS project, COALESCE(app_name, '(unknown)') AS app"

// Efficiency in bins of 0.02, up to 16 processors' worth.
const char* const kEfficiency =
    "SELECT project, app, CASE WHEN e > 16 THEN 800 ELSE floor(e * 50) END, COUNT(*) FROM"
    " (SELECT " APP_KEY ", final_cpu_time / final_elapsed AS e FROM results"
    "  WHERE finished = 1 AND final_elapsed > 0 AND final_cpu_time >= 0) s GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";

// The same conditions as kEfficiency, so the median speaks for the same results as the bins, but
// on unbinned values and without the cap at 16.
const char* const kEfficiencyValues =
    "SELECT " APP_KEY ", final_cpu_time / final_elapsed AS v FROM results"
    " WHERE finished = 1 AND final_elapsed > 0 AND final_cpu_time >= 0";

// Most common text first within an application, as write_application() keeps only the first
// kClaimedShown; the text itself settles ties, so the cut does not vary between runs on the same
// data.
const char* const kClaimed =
    "SELECT " APP_KEY ", COALESCE(resources, '(not stated)'), COUNT(*) FROM results"
    " GROUP BY 1, 2, 3 ORDER BY 1, 2, 4 DESC, 3";

// Hours from finishing to the deadline, within 100 days either way.
const char* const kSlack =
    "SELECT project, app, CASE WHEN h < -2400 THEN -2400 WHEN h > 2400 THEN 2400 ELSE h END, COUNT(*) FROM"
    " (SELECT " APP_KEY ", floor((deadline - finished_at) / 3600.0) AS h FROM results"
    "  WHERE finished = 1 AND deadline IS NOT NULL AND finished_at IS NOT NULL) s GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";

const char* const kNewWork =
    "SELECT project, app_name, floor(closed_at / 86400.0), SUM(work_units) FROM new_work"
    " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";

// Three kinds of size stacked as one set of values, so that a single quantile query grouped by
// kind serves them all.
const char* const kSizeValues =
    "SELECT " APP_KEY ", 'input' AS kind, input_bytes AS v FROM results"
    " UNION ALL SELECT " APP_KEY ", 'output', output_bytes FROM results"
    " UNION ALL SELECT " APP_KEY ", 'application', size_bytes FROM app_sizes";

#undef APP_KEY

// From minimum to maximum; write_application() reads them back by position, columns 4 to 8, so a
// change here has to be made there too.
const std::vector<double> kFiveNumbers = {0, 0.25, 0.5, 0.75, 1};

struct Application {
    TextRow head;  // project, app, friendly name, followed, finished, hosts
    std::optional<double> median_efficiency;
    std::vector<TextRow> efficiency, claimed, sizes, slack, new_work;
    std::vector<LifeBand> working_set, slot_size;
};

using Applications = std::map<std::pair<std::string, std::string>, Application>;

// Deals each row to the application named by its first two columns.
template <class Member>
void deal(const std::vector<TextRow>& rows, Applications& apps, Member member) {
    for (const TextRow& r : rows) {
        // Uses find() and not operator[]: the queries are not limited to the applications shown,
        // and a row of another one must be dropped, not create an entry.
        auto it = apps.find({text_at(r, 0), text_at(r, 1)});
        if (it != apps.end()) (it->second.*member).push_back(r);
    }
}

// Rows of (project, app, x, count) as {name: x * scale, results: count}.
void write_bins(JsonWriter& out, const char* key, const std::vector<TextRow>& rows, double scale) {
    out.key(key).begin_array();
    // The scale turns a bin number into its lower edge: efficiency bin 49 times 0.02 is 0.98, and
    // the last one, 800, stands for 16 and above. Slack is in hours already.
    for (const TextRow& r : rows)
        out.begin_object().key("lo").value(number_at(r, 2) * scale).key("results").value(number_at(r, 3)).end_object();
    out.end_array();
}

// Adds to an array the caller has opened: both metrics share it and are told apart by their metric
// key. Each name labels the quantile at the same index of b.q, so the two must keep one order.
void write_life(JsonWriter& out, const char* metric, const std::vector<LifeBand>& bands) {
    static const char* const names[] = {"q10", "q25", "q50", "q75", "q90"};
    for (const LifeBand& b : bands) {
        out.begin_object().key("metric").value(metric).key("pos").value(b.pos).key("results").value(b.samples);
        for (size_t i = 0; i < 5; ++i) out.key(names[i]).value(b.q[i]);
        out.end_object();
    }
}

void write_application(JsonWriter& out, const Application& a) {
    out.begin_object();
    out.key("project").value(text_at(a.head, 0)).key("app").value(text_at(a.head, 1));
    out.key("friendly").value(text_at(a.head, 2));
    out.key("followed").value(number_at(a.head, 3)).key("finished").value(number_at(a.head, 4));
    out.key("hosts").value(number_at(a.head, 5));
    out.key("median_efficiency").value(a.median_efficiency);
    write_bins(out, "efficiency", a.efficiency, 0.02);
    write_bins(out, "slack", a.slack, 1);

    out.key("claimed").begin_array();
    // Texts past the limit are dropped, not summed up, so the counts written can add up to less
    // than the results followed.
    for (size_t i = 0; i < a.claimed.size() && i < kClaimedShown; ++i) {
        out.begin_object().key("resources").value(text_at(a.claimed[i], 2));
        out.key("results").value(number_at(a.claimed[i], 3)).end_object();
    }
    out.end_array();

    out.key("life").begin_array();
    write_life(out, "working_set", a.working_set);
    write_life(out, "slot_size", a.slot_size);
    out.end_array();

    out.key("sizes").begin_array();
    for (const TextRow& r : a.sizes) {  // project, app, kind, n, min, q25, q50, q75, max
        out.begin_object().key("kind").value(text_at(r, 2)).key("count").value(number_at(r, 3));
        out.key("min").value(number_at(r, 4)).key("q25").value(number_at(r, 5)).key("q50").value(number_at(r, 6));
        out.key("q75").value(number_at(r, 7)).key("max").value(number_at(r, 8)).end_object();
    }
    out.end_array();

    out.key("new_work").begin_array();
    for (const TextRow& r : a.new_work) {
        out.begin_object().key("day").value(utc_text(number_at(r, 2) * 86400, "%Y-%m-%d"));
        out.key("count").value(number_at(r, 3)).end_object();
    }
    out.end_array();
    out.end_object();
}

}  // namespace

// The first query picks and ranks the applications; the rows of the later ones are dealt out to
// them by name. Writing starts only once everything has been read.
void write_applications(QueryRunner& db, JsonWriter& out) {
    const std::vector<TextRow> heads = db.rows(
        "SELECT COALESCE(project, '(unknown)'), COALESCE(app_name, '(unknown)'), MAX(app_friendly), COUNT(*),"
        " SUM(finished), COUNT(DISTINCT host_id) FROM results GROUP BY 1, 2 ORDER BY 4 DESC, 1, 2 LIMIT " +
        std::to_string(kApplicationsShown));
    Applications apps;
    // The map sorts by name, so this list keeps the ranking by results. Its pointers stay good
    // while further entries are added, because std::map does not move its nodes.
    std::vector<const Application*> order;
    for (const TextRow& h : heads) {
        Application& a = apps[{text_at(h, 0), text_at(h, 1)}];
        a.head = h;
        order.push_back(&a);
    }
    for (const TextRow& r : db.rows(quantile_sql(kEfficiencyValues, "project, app", {0.5}))) {
        auto it = apps.find({text_at(r, 0), text_at(r, 1)});
        // Grouped by two columns, a row is project, app, count and then the median, hence column
        // 3.
        if (it != apps.end()) it->second.median_efficiency = maybe_number_at(r, 3);
    }
    deal(db.rows(kEfficiency), apps, &Application::efficiency);
    deal(db.rows(kClaimed), apps, &Application::claimed);
    deal(db.rows(kSlack), apps, &Application::slack);
    deal(db.rows(kNewWork), apps, &Application::new_work);
    deal(db.rows(quantile_sql(kSizeValues, "project, app, kind", kFiveNumbers)), apps, &Application::sizes);
    // Pairs each SQL column with the member its bands go to; slot_kib is multiplied so that both
    // are in bytes.
    for (auto [column, member] : {std::pair{"u.working_set_bytes", &Application::working_set},
                                  std::pair{"u.slot_kib * 1024", &Application::slot_size}}) {
        for (LifeBand& band : life_bands(db.rows(life_histogram_sql(column)))) {
            auto it = apps.find({band.project, band.app});
            if (it != apps.end()) (it->second.*member).push_back(std::move(band));
        }
    }

    out.begin_array();
    for (const Application* a : order) write_application(out, *a);
    out.end_array();
}

}  // namespace report_html
