// taskscope_report_bench: what `taskscope-report ingest` costs on a fleet
// of output files, beside what the same database takes to load the same
// rows from CSV files through its own bulk path (sqlite3's .import,
// PostgreSQL's COPY through psql), in the same run; then what the report
// page costs to make from that database. See docs/benchmarks.md.
//
// The page's opening time is measured in headless Chromium; with --keep a
// screenshot of it stays beside the databases.
//
// With --weeks N the fleet arrives in N uploads, ingested one after the
// other (a project measuring its hosts every week), one week on disk at a
// time; --drop-samples keeps the database within a small disk.
//
// With --compare OTHER (another build's taskscope-report) each database
// also ingests the same fleet with that program, in the same run,
// alternating with this one --rounds times. The versions table's
// percentiles are compared with exact ones from the raw rows.
//
//   taskscope_report_bench [--files 10000] [--work DIR] [--keep] [--no-sqlite] [--no-postgresql] [--no-bulk]
//                          [--compare OTHER_TASKSCOPE_REPORT [--rounds N]]
//   taskscope_report_bench --weeks N [--drop-samples] [--files N] [--work DIR] [--keep] [--no-sqlite] [--no-postgresql]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/store.h"
#include "measure.h"
#include "percentile_accuracy.h"
#include "record_grammar.h"
#include "report_support.h"
#include "support/output_fleet.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const kTables[] = {"files", "hosts", "display_adapters", "gpus", "results", "usage_samples",
                               "active_projects", "projects", "new_work", "app_sizes"};

bool g_bulk = true;  // also time the databases' own bulk loads
bool g_keep = false;  // keep the work directory, with a screenshot of each page
std::string g_compare;  // another build's taskscope-report, ingesting the same files
int g_rounds = 1;

struct Fleet {
    long files = 0;
    double megabytes = 0;
    long records = 0;
    long bad = 0;
};

// Files like a fleet's: 180 cycles, 8 results, every tenth restarted;
// spread over processor models, platforms, CPU and GPU versions, run
// times, with some late results.
Fleet make_fleet(const std::string& dir, int files, int first = 0) {
    Fleet fleet;
    for (int i = first; i < first + files; ++i) {
        OutputFileShape shape;
        shape.host_id = 1000 + i;
        shape.seed = static_cast<unsigned>(i + 1);
        shape.restarted = i % 10 == 0;
        shape.varied = true;
        shape.own_result = "taskscope_" + std::to_string(i) + "_0";
        std::string text = make_output_file(shape);
        if (i < first + 200) fleet.bad += record_grammar::check_text(text).bad_lines;
        for (char c : text) fleet.records += c == '\n';
        fleet.megabytes += text.size() / 1e6;
        // Named as BOINC names an output file: after its result.
        write_file(dir + "/" + std::to_string(i % 1024) + "/" + shape.own_result + "_r" + std::to_string(i * 31 + 7) + "_0",
                   text);
        ++fleet.files;
    }
    return fleet;
}

struct Timed {
    double seconds = 0;
    bench::ChildUsage usage;
};

Timed timed(const std::vector<std::string>& argv, const std::string& log) {
    auto start = std::chrono::steady_clock::now();
    Timed t;
    t.usage = bench::run_command(argv, "", log);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t.usage.exit_status != 0) std::fprintf(stderr, "failed (%d): %s; see %s\n", t.usage.exit_status, argv[0].c_str(), log.c_str());
    return t;
}

std::string csv_field(const std::optional<std::string>& v) {
    if (!v) return "";
    std::string out = "\"";
    for (char c : *v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Every table of an ingested database as CSV, with the columns in table
// order: the rows the bulk loads take.
bool export_csv(const std::string& db, const std::string& dir) {
    report::StoreResult r;
    auto store = report::open_store(report::parse_db_url(db), 10, r);
    if (!store) return false;
    for (const char* table : kTables) {
        std::vector<report::TextRow> rows;
        if (!store->query(std::string("SELECT * FROM ") + table, rows).ok()) return false;
        std::ofstream out(dir + "/" + table + ".csv");
        for (const auto& row : rows) {
            for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << csv_field(row[i]);
            out << "\n";
        }
    }
    return true;
}

// An empty database with the report's tables: opening it makes them.
void empty_database(const std::string& url) {
    report::StoreResult r;
    if (!report::open_store(report::parse_db_url(url), 10, r)) std::fprintf(stderr, "%s\n", r.message.c_str());
}

struct Figures {
    Timed ingest, again, csv, thousand, html;
    std::vector<double> ours, theirs;  // ingest seconds per round, with --compare
    bench::Accuracy accuracy;
    double page_megabytes = 0;
    std::string opening;  // the page's opening time in Chromium, or why it was not measured
};

// The median time from the request to every chart drawn, in milliseconds,
// from bench/page_open.js.
std::string opening_time(const std::string& page) {
    std::string command = std::string("'") + NODE_EXECUTABLE + "' '" + PAGE_OPEN_SCRIPT + "' --modules '" +
                          REPORT_WEB_MODULES + "' --page '" + page + "'";
    if (g_keep) command += " --screenshot '" + page.substr(0, page.rfind('.')) + ".png'";
    FILE* out = popen((command + " 2>&1").c_str(), "r");
    if (out == nullptr) return "not measured";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    const int status = pclose(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (status != 0) return "not measured: " + text;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.2f s", std::atof(text.c_str()) / 1000.0);
    return shown;
}

// The report page from an ingested database.
void make_page(Figures& f, const std::string& report, const std::string& db, const std::string& page,
               const std::string& log) {
    f.html = timed({report, "html", "--db", db, "-o", page}, log);
    std::error_code error;
    const auto bytes = fs::file_size(page, error);
    f.page_megabytes = error ? 0.0 : bytes / 1e6;
    f.opening = opening_time(page);
}

void print(const char* name, const Fleet& fleet, const Figures& f) {
    std::printf("%s\n", name);
    std::printf("  ingest            %7.2f s  %6.1f MB/s  %9.0f records/s  peak %5.1f MiB\n", f.ingest.seconds,
                fleet.megabytes / f.ingest.seconds, fleet.records / f.ingest.seconds, f.ingest.usage.max_rss_kib / 1024.0);
    if (g_bulk)
        std::printf("  CSV bulk load     %7.2f s  (ingest / CSV load = %.2f x)\n", f.csv.seconds,
                    f.ingest.seconds / f.csv.seconds);
    std::printf("  ingest again      %7.2f s  (%.1f %% of the first)\n", f.again.seconds,
                100.0 * f.again.seconds / f.ingest.seconds);
    std::printf("  peak memory       %ld files %.1f MiB, %ld files %.1f MiB\n", fleet.files < 1000 ? fleet.files : 1000L,
                f.thousand.usage.max_rss_kib / 1024.0, fleet.files, f.ingest.usage.max_rss_kib / 1024.0);
    std::printf("  report page       %7.2f s  %.2f MB page  peak %5.1f MiB\n", f.html.seconds, f.page_megabytes,
                f.html.usage.max_rss_kib / 1024.0);
    std::printf("  page opening      %s in headless Chromium, every chart drawn\n", f.opening.c_str());
    if (!f.accuracy.problem.empty()) {
        std::printf("  percentiles       not compared: %s\n", f.accuracy.problem.c_str());
    } else if (f.accuracy.compared > 0) {
        std::printf("  percentiles       %ld shown, largest relative error %.3f %% (%s); %ld versions exact\n",
                    f.accuracy.compared, 100 * f.accuracy.largest, f.accuracy.where.c_str(), f.accuracy.exact_rows);
        for (const auto& [column, largest] : f.accuracy.largest_by_column)
            std::printf("    %-24s largest error %.3f %%\n", column.c_str(), 100 * largest);
    }
    for (size_t i = 0; i < f.ours.size() && i < f.theirs.size(); ++i)
        std::printf("  round %zu           this %7.2f s, %9.0f records/s; other %7.2f s, %9.0f records/s (%.3f x)\n",
                    i + 1, f.ours[i], fleet.records / f.ours[i], f.theirs[i], fleet.records / f.theirs[i],
                    f.ours[i] / f.theirs[i]);
    if (!f.ours.empty() && !f.theirs.empty())
        std::printf("  this / other      %.3f x (median of the rounds' times)\n",
                    bench::median(f.ours) / bench::median(f.theirs));
}

Figures run_sqlite(const std::string& work, const std::string& report) {
    Figures f;
    const std::string db = work + "/bench.sqlite";
    // Side by side with another build: each round both ingest the fleet
    // into a fresh database, the other first; this one's last is kept.
    for (int round = 0; !g_compare.empty() && round < g_rounds; ++round) {
        const std::string theirs = work + "/compare.sqlite", ours = work + "/ours.sqlite";
        for (const std::string& d : {theirs, ours, theirs + "-wal", ours + "-wal"}) fs::remove(d);
        f.theirs.push_back(timed({g_compare, "ingest", "--db", theirs, work + "/fleet"}, work + "/compare.log").seconds);
        if (round + 1 < g_rounds)
            f.ours.push_back(timed({report, "ingest", "--db", ours, work + "/fleet"}, work + "/sqlite.log").seconds);
    }
    f.ingest = timed({report, "ingest", "--db", db, work + "/fleet"}, work + "/sqlite.log");
    if (!g_compare.empty()) f.ours.push_back(f.ingest.seconds);
    f.again = timed({report, "ingest", "--db", db, work + "/fleet"}, work + "/sqlite.log");
    f.thousand = timed({report, "ingest", "--db", work + "/thousand.sqlite", work + "/thousand"}, work + "/sqlite.log");
    make_page(f, report, db, work + "/sqlite.html", work + "/sqlite.log");
    f.accuracy = bench::percentile_accuracy(report, db);
    if (!g_bulk) return f;
    fs::create_directories(work + "/csv");
    export_csv(db, work + "/csv");
    const std::string fresh = work + "/csv.sqlite";
    empty_database(fresh);
    std::string script = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.mode csv\nBEGIN;\n";
    for (const char* t : kTables) script += std::string(".import ") + work + "/csv/" + t + ".csv " + t + "\n";
    script += "COMMIT;\n";
    write_file(work + "/import.sql", script);
    f.csv = timed({"sqlite3", fresh, ".read " + work + "/import.sql"}, work + "/sqlite.log");
    return f;
}

// Another database on the same PostgreSQL server, made empty; its URL.
std::string new_database(const std::string& url, const std::string& name) {
    std::system(("psql '" + url + "' -qc 'CREATE DATABASE " + name + "' >/dev/null").c_str());
    return "postgresql://postgres@/" + name + url.substr(url.find('?'));
}

Figures run_postgresql(const std::string& work, const std::string& report, PgServer& server) {
    Figures f;
    const std::string url = server.url();
    for (int round = 0; !g_compare.empty() && round < g_rounds; ++round) {
        const std::string n = std::to_string(round);
        f.theirs.push_back(
            timed({g_compare, "ingest", "--db", new_database(url, "theirs" + n), work + "/fleet"}, work + "/compare.log")
                .seconds);
        if (round + 1 < g_rounds)
            f.ours.push_back(
                timed({report, "ingest", "--db", new_database(url, "ours" + n), work + "/fleet"}, work + "/pg.log")
                    .seconds);
    }
    f.ingest = timed({report, "ingest", "--db", url, work + "/fleet"}, work + "/pg.log");
    if (!g_compare.empty()) f.ours.push_back(f.ingest.seconds);
    f.again = timed({report, "ingest", "--db", url, work + "/fleet"}, work + "/pg.log");
    const std::string thousand = new_database(url, "thousand");
    const std::string csv = new_database(url, "csv");
    f.thousand = timed({report, "ingest", "--db", thousand, work + "/thousand"}, work + "/pg.log");
    make_page(f, report, url, work + "/pg.html", work + "/pg.log");
    f.accuracy = bench::percentile_accuracy(report, url);
    if (!g_bulk) return f;
    export_csv(url, work + "/csv");
    empty_database(csv);
    std::string script = "BEGIN;\n";
    for (const char* t : kTables)
        script += std::string("\\copy ") + t + " FROM '" + work + "/csv/" + t + ".csv' WITH (FORMAT csv)\n";
    script += "COMMIT;\n";
    write_file(work + "/copy.sql", script);
    f.csv = timed({"psql", "-q", "-v", "ON_ERROR_STOP=1", "-f", work + "/copy.sql", csv}, work + "/pg.log");
    return f;
}

// The fleet arriving in `weeks` uploads, each ingested into the database
// that holds the ones before; only one week's files are on disk at a time.
// With `drop_samples` the usage samples are deleted after each week (the
// page reads none), for a disk too small to hold a whole history of them.
Figures run_weekly(const std::string& work, const std::string& report, const std::string& db,
                   const std::string& thousand_db, int files, int weeks, bool drop_samples, Fleet& fleet) {
    Figures f;
    const int per_week = files / weeks;
    for (int week = 0; week < weeks; ++week) {
        fs::remove_all(work + "/fleet");
        Fleet part = make_fleet(work + "/fleet", per_week, week * per_week);
        fleet.files += part.files;
        fleet.megabytes += part.megabytes;
        fleet.records += part.records;
        fleet.bad += part.bad;
        Timed t = timed({report, "ingest", "--db", db, work + "/fleet"}, work + "/weekly.log");
        // The page after each week: how its time grows with the history.
        Timed page = timed({report, "html", "--db", db, "-o", work + "/week.html"}, work + "/weekly.log");
        std::printf("  week %2d: %7.1f s  %9.0f records/s  peak %5.1f MiB; page at %ld files %5.2f s\n", week + 1,
                    t.seconds, part.records / t.seconds, t.usage.max_rss_kib / 1024.0, fleet.files, page.seconds);
        std::fflush(stdout);
        f.ingest.seconds += t.seconds;
        f.ingest.usage.max_rss_kib = std::max(f.ingest.usage.max_rss_kib, t.usage.max_rss_kib);
        if (drop_samples) {
            bool dropped = false;
            if (db.rfind("postgresql:", 0) == 0) {
                dropped = std::system(("psql '" + db + "' -qc 'TRUNCATE usage_samples' >/dev/null").c_str()) == 0;
            } else {
                report::StoreResult r;
                auto store = report::open_store(report::parse_db_url(db), 10, r);
                std::vector<report::TextRow> none;
                dropped = store && store->query("DELETE FROM usage_samples", none).ok();
            }
            if (!dropped) std::fprintf(stderr, "could not delete the samples\n");
        }
    }
    f.again = timed({report, "ingest", "--db", db, work + "/fleet"}, work + "/weekly.log");
    make_fleet(work + "/thousand", files < 1000 ? files : 1000);
    f.thousand = timed({report, "ingest", "--db", thousand_db, work + "/thousand"}, work + "/weekly.log");
    make_page(f, report, db, work + "/weekly.html", work + "/weekly.log");
    f.accuracy = bench::percentile_accuracy(report, db, !drop_samples);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) return bench::measure_command(argc - 2, argv + 2);
    int files = 10000;
    std::string work;
    bool sqlite = true, postgresql = true, drop_samples = false;
    int weeks = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--work" && i + 1 < argc) work = argv[++i];
        else if (a == "--keep") g_keep = true;
        else if (a == "--no-sqlite") sqlite = false;
        else if (a == "--no-postgresql") postgresql = false;
        else if (a == "--no-bulk") g_bulk = false;
        else if (a == "--weeks" && i + 1 < argc) weeks = std::atoi(argv[++i]);
        else if (a == "--drop-samples") drop_samples = true;
        else if (a == "--compare" && i + 1 < argc) g_compare = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) g_rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: taskscope_report_bench [--files N] [--work DIR] [--keep] [--no-sqlite] [--no-postgresql] [--no-bulk]\n"
                         "                              [--compare OTHER_TASKSCOPE_REPORT [--rounds N]]\n"
                         "       taskscope_report_bench --weeks N [--drop-samples] [--files N] [--work DIR] [--keep] [--no-sqlite]\n");
            return 2;
        }
    }
    std::unique_ptr<TempDir> scratch;
    if (work.empty()) {
        scratch = std::make_unique<TempDir>();
        work = scratch->path();
    }
    chmod(work.c_str(), 0755);  // the PostgreSQL server, run as nobody, reads the CSV files through psql only
    const std::string report = TASKSCOPE_REPORT_BINARY;

    if (weeks > 0) {
        if (files < weeks) files = weeks;
        g_bulk = false;
        Fleet fleet;
        if (sqlite) {
            std::printf("SQLite, %d weeks of %d files\n", weeks, files / weeks);
            Fleet counted;
            Figures f = run_weekly(work, report, work + "/weekly.sqlite", work + "/thousand.sqlite", files, weeks,
                                   drop_samples, counted);
            print("SQLite", counted, f);
            fleet = counted;
        }
        if (postgresql) {
            PgServer server;
            if (!server.unavailable().empty()) {
                std::printf("PostgreSQL: skipped: %s\n", server.unavailable().c_str());
            } else {
                std::printf("PostgreSQL, %d weeks of %d files\n", weeks, files / weeks);
                const std::string url = server.url();
                Fleet counted;
                Figures f = run_weekly(work, report, url, new_database(url, "thousand"), files, weeks, drop_samples,
                                       counted);
                print("PostgreSQL", counted, f);
                fleet = counted;
            }
        }
        std::printf("fleet: %ld output files, %.1f MB, %ld records (record_check on 200 files a week: %ld bad lines)\n",
                    fleet.files, fleet.megabytes, fleet.records, fleet.bad);
        if (g_keep) scratch.release();
        return 0;
    }

    Fleet fleet = make_fleet(work + "/fleet", files);
    make_fleet(work + "/thousand", files < 1000 ? files : 1000);
    std::printf("fleet: %ld output files, %.1f MB, %ld records (record_check on 200 files: %ld bad lines)\n",
                fleet.files, fleet.megabytes, fleet.records, fleet.bad);
    std::fflush(stdout);
    if (sqlite) {
        print("SQLite", fleet, run_sqlite(work, report));
        std::fflush(stdout);
    }
    if (postgresql) {
        fs::remove_all(work + "/csv");
        fs::create_directories(work + "/csv");
        PgServer server;
        if (!server.unavailable().empty()) {
            std::printf("PostgreSQL: skipped: %s\n", server.unavailable().c_str());
        } else {
            print("PostgreSQL", fleet, run_postgresql(work, report, server));
        }
    }
    if (g_keep) {
        std::printf("kept in %s\n", work.c_str());
        scratch.release();
    }
    return 0;
}
