// taskscope-report: ingest the task's output files into a database, or
// write a report page or its tables (CSV) from it.
#include <cstdio>
#include <string>
#include <vector>

#include "html/csv_command.h"
#include "html/html_command.h"
#include "ingest/ingest_command.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: taskscope-report ingest [--db URL] [--wait SECONDS] PATH...\n"
                 "       taskscope-report html [--db URL] -o report.html [--since DAY] [--until DAY] [--per day|week]\n"
                 "       taskscope-report csv [--db URL] [--since DAY] [--until DAY] [--per day|week] TABLE\n"
                 "URL: a SQLite file (default ./taskscope-report.sqlite) or postgresql://...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "ingest") return run_ingest_command(args);
    if (command == "html") return run_html_command(args);
    if (command == "csv") return run_csv_command(args);
    return usage();
}
