/*
 * Turns the grammar check of one file's text into a verdict and a printable summary: the totals, a
 * row per kind counted and, for a refused file, its first bad line.
 */
#include "file_decision.h"

#include <cstdio>

namespace record_check {

FileDecision decide_file(const std::string& name, const std::string& text, size_t max_line) {
    const record_grammar::FileReport report = record_grammar::check_text(text, max_line);
    FileDecision decision;
    decision.accepted = report.bad_lines == 0;
    decision.summary = name + ": " + std::to_string(report.lines) + " lines, " + std::to_string(report.bad_lines) +
                       " bad\n";
    for (const auto& [kind, count] : report.counts) {
        // snprintf keeps a row within 63 characters, however long the kind's name.
        char row[64];
        std::snprintf(row, sizeof row, "  %-26s %d\n", kind.c_str(), count);
        decision.summary += row;
    }
    // Cut at a NUL byte, as the command's printf always did.
    if (!decision.accepted) decision.summary += "  first bad " + std::string(report.first_bad.c_str()) + "\n";
    return decision;
}

}  // namespace record_check
