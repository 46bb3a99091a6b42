// The window of the time tables (`--since`, `--until`, `--per`), as html
// and csv take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report_html {

// In days since the epoch (inclusive).
struct TimeWindow {
    std::optional<int64_t> since, until;
    std::optional<bool> weekly;  // default: weekly beyond 92 days
};

constexpr const char* kWindowUsage = "[--since YYYY-MM-DD] [--until YYYY-MM-DD] [--per day|week]";

// Takes --since DAY, --until DAY or --per day|week at args[i] (moving i
// past its value): 1 when taken, 0 when args[i] is none of them, -1 when
// its value is wrong or missing (`problem` says which).
int take_window_option(const std::vector<std::string>& args, size_t& i, TimeWindow& w, std::string& problem);

// "YYYY-MM-DD" as days since the epoch, and back.
std::optional<int64_t> parse_day(const std::string& text);
std::string day_text(int64_t day);

}  // namespace report_html
