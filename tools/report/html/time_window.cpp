/*
 * Reads the options of the time window and converts between dates and day numbers.
 * take_window_option relies on parse_day, and parse_day checks its own result by turning it back
 * with day_text, so the two conversions must stay exact inverses.
 */
#include "time_window.h"

#include <cstdio>

namespace report_html {

int take_window_option(const std::vector<std::string>& args, size_t& i, TimeWindow& w, std::string& problem) {
    const std::string& name = args[i];
    if (name != "--since" && name != "--until" && name != "--per") return 0;
    if (i + 1 >= args.size()) {
        problem = name + " needs a value";
        return -1;
    }
    // Moves the caller's index onto the value, so its loop steps past both.
    const std::string& value = args[++i];
    if (name == "--per") {
        if (value != "day" && value != "week") {
            problem = "--per " + value + ": neither day nor week";
            return -1;
        }
        w.weekly = value == "week";
        return 1;
    }
    const std::optional<int64_t> day = parse_day(value);
    if (!day) {
        problem = name + " " + value + ": not a day (YYYY-MM-DD)";
        return -1;
    }
    (name == "--since" ? w.since : w.until) = day;
    return 1;
}

std::string day_text(int64_t day) {
    // Years are counted from 1 March, which puts the leap day last; 719468 days lie between
    // 0000-03-01 and the epoch, and 400 years have 146097. Day 0 gives era 4, doe 135080, yoe 369,
    // doy 306 and mp 10: 1970-01-01.
    const int64_t z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return buf;
}

std::optional<int64_t> parse_day(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // A fourth item read means there is text after the day.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t day = era * 146097 + doe - 719468;
    // This also refuses 2024-1-5, which day_text writes as 2024-01-05.
    return day_text(day) == text ? std::optional<int64_t>(day) : std::nullopt;  // no 31 February
}

}  // namespace report_html
