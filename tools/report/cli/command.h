// A command of taskscope-report: its name, its usage and what runs it, as
// the program's one table of commands lists it. `--help`, each command's
// own `--help` and every usage error print from here.
#pragma once

#include <string>
#include <vector>

namespace report {

struct Command {
    const char* name;
    std::string arguments;           // after "taskscope-report NAME"
    std::vector<std::string> notes;  // what the arguments' words stand for, one line each
    int (*run)(const std::vector<std::string>& args);
};

// "usage: taskscope-report NAME ARGUMENTS" and the notes, one line each.
std::string usage_text(const Command& command);

// Says why the arguments are wrong, then the command's usage, on standard
// error; returns 2, the exit status of bad usage.
int usage_error(const Command& command, const std::string& reason);

// Why `arg` is refused: one of the options `with_value` given last, without
// its value, or an argument the command does not take.
std::string wrong_argument(const std::string& arg, bool last, const std::vector<std::string>& with_value);

// The note of every command that takes --db.
extern const char* const kDbNote;

}  // namespace report
