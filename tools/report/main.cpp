// taskscope-report: ingest the task's output files into a database, write a
// report page or one of its tables (CSV) from it, or add a result's figures
// as the project's server holds them.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "html/csv_command.h"
#include "html/html_command.h"
#include "own/own_result_command.h"
#include "ingest/ingest_command.h"

namespace {

const report::Command* const kCommands[] = {&kIngestCommand, &kHtmlCommand, &kCsvCommand, &kOwnResultCommand};

// Every command's usage line, then their notes, each note once.
std::string help_text() {
    std::string usage, notes;
    for (const report::Command* c : kCommands) {
        usage += std::string(usage.empty() ? "usage: " : "       ") + "taskscope-report " + c->name + " " +
                 c->arguments + "\n";
        for (const std::string& note : c->notes)
            if (notes.find(note + "\n") == std::string::npos) notes += note + "\n";
    }
    return usage + notes;
}

bool asks_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (asks_help(args[0]) || args[0] == "help") && args.size() == 1) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    for (const report::Command* c : kCommands) {
        if (args.empty() || args[0] != c->name) continue;
        if (args.size() == 2 && asks_help(args[1])) {
            std::fputs(report::usage_text(*c).c_str(), stdout);
            return 0;
        }
        return c->run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (!args.empty()) std::fprintf(stderr, "taskscope-report: no command named %s\n", args[0].c_str());
    std::fputs(help_text().c_str(), stderr);
    return 2;
}
