// The grammar of the task's output file, for checking a file written by a
// run: every line must be one of the record kinds with the right fields.
// Texts may hold ";" (project names, processor models), so a text field
// may span several ";"-separated pieces; the matcher tries every split.
#pragma once

#include <map>
#include <string>

namespace record_check {

struct Verdict {
    bool ok = false;
    std::string kind;    // the record kind, when ok
    std::string reason;  // why the line fits no kind, when not ok
};

// Classifies one line (without its line feed).
Verdict classify(const std::string& line);

struct FileReport {
    std::map<std::string, int> counts;  // per record kind
    int lines = 0;
    int bad_lines = 0;
    std::string first_bad;  // "line N: reason: text" of the first bad line
};

// Checks a whole file's text; a last line without its line feed is bad.
FileReport check_text(const std::string& text);

}  // namespace record_check
