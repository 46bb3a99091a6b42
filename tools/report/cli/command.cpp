#include "cli/command.h"

#include <cstdio>

namespace report {

const char* const kDbNote = "URL: a SQLite file (default ./taskscope-report.sqlite) or postgresql://...";

std::string usage_text(const Command& command) {
    std::string text = std::string("usage: taskscope-report ") + command.name + " " + command.arguments + "\n";
    for (const std::string& note : command.notes) text += note + "\n";
    return text;
}

std::string wrong_argument(const std::string& arg, bool last, const std::vector<std::string>& with_value) {
    for (const std::string& option : with_value)
        if (arg == option && last) return arg + " needs a value";
    return (arg.compare(0, 1, "-") == 0 ? "no option " : "unexpected argument ") + arg;
}

int usage_error(const Command& command, const std::string& reason) {
    std::fprintf(stderr, "taskscope-report: %s\n%s", reason.c_str(), usage_text(command).c_str());
    return 2;
}

}  // namespace report
