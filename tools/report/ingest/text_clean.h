// Texts from output files go into the database as valid UTF-8 without
// control characters: a file may hold anything, and PostgreSQL refuses
// invalid UTF-8 and NUL bytes. Each bad byte becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace report {

std::string clean_text(std::string_view text);

// clean_text, cut to about `limit` bytes (at a character boundary) with
// "..." after the cut: for the example of a bad line, which may be huge.
std::string clean_excerpt(std::string_view text, size_t limit);

}  // namespace report
