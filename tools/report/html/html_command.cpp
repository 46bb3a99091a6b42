#include "html/html_command.h"

#include <cstdio>

int run_html_command(const std::vector<std::string>&) {
    std::fprintf(stderr, "html report not built yet\n");
    return 2;
}
