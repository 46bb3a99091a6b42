// record_check FILE...: checks that every line of the task's output files
// is a known record kind with the right fields, prints a count per kind,
// and exits 1 when a line fits no kind (2 when a file cannot be read).

#include <cstdio>
#include <fstream>
#include <sstream>

#include "record_grammar.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: record_check OUTPUT_FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", argv[i]);
            status = 2;
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        record_grammar::FileReport report = record_grammar::check_text(text.str());
        std::printf("%s: %d lines, %d bad\n", argv[i], report.lines, report.bad_lines);
        for (const auto& [kind, count] : report.counts) std::printf("  %-26s %d\n", kind.c_str(), count);
        if (report.bad_lines > 0) {
            std::printf("  first bad %s\n", report.first_bad.c_str());
            if (status == 0) status = 1;
        }
    }
    return status;
}
