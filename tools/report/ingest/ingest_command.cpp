#include "ingest/ingest_command.h"

#include <cstdio>

int run_ingest_command(const std::vector<std::string>&) {
    std::fprintf(stderr, "ingest not built yet\n");
    return 2;
}
