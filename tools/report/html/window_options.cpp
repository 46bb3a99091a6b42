/*
 * Takes one time window option and its value: 0 means the argument is another's, -1 a missing or
 * bad value, 1 taken, with `i` left on the value.
 */
#include "summaries.h"

namespace report_html {

int take_window_option(const std::vector<std::string>& args, size_t& i, TimeWindow& w) {
    const std::string& name = args[i];
    if (name != "--since" && name != "--until" && name != "--per") return 0;
    if (i + 1 >= args.size()) return -1;
    const std::string& value = args[++i];
    if (name == "--per") {
        if (value != "day" && value != "week") return -1;
        w.weekly = value == "week";
        return 1;
    }
    const std::optional<int64_t> day = parse_day(value);
    if (!day) return -1;
    (name == "--since" ? w.since : w.until) = day;
    return 1;
}

}  // namespace report_html
