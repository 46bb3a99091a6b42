// The validator's decision on one output file, apart from reading it: the
// file is accepted when every line is a known record kind with the right
// fields. Pure: no input or output, so the fuzz target calls it as the
// command does.
#pragma once

#include <string>

#include "record_grammar.h"

namespace record_check {

struct FileDecision {
    bool accepted = false;
    std::string summary;  // what record_check prints for the file
};

// `name` only labels the summary; `max_line` is the longest line taken.
FileDecision decide_file(const std::string& name, const std::string& text,
                         size_t max_line = record_grammar::kMaxLine);

}  // namespace record_check
