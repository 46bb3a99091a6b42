// record_check FILE...: checks that every line of the task's output files
// is a known record kind with the right fields, prints a count per kind,
// and exits 1 when a line fits no kind (2 when a file cannot be read).

#include <cstdio>
#include <fstream>
#include <sstream>

#include "file_decision.h"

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
        const record_check::FileDecision decision = record_check::decide_file(argv[i], text.str());
        std::fwrite(decision.summary.data(), 1, decision.summary.size(), stdout);
        if (!decision.accepted && status == 0) status = 1;
    }
    return status;
}
