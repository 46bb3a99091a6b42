#include "storage/slot_dir.h"

#include <algorithm>

#include "filesys.h"
#include "platform/working_directory.h"
#include "state/number_text.h"
#include "storage/data_dir.h"

std::optional<std::string> measure_slot_dir(const std::string& slot_text) {
    if (!is_plain_file_name(slot_text)) return std::nullopt;
    std::string slots = platform::working_directory();
    std::replace(slots.begin(), slots.end(), '\\', '/');
    size_t slash = slots.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    slots.erase(slash);
    const std::string path = slots + "/" + slot_text;
    // An unreadable slot counts as empty. A missing one is not handed to
    // dir_size, which would report it on standard error without our prefix.
    double bytes = 0.0;
    if (is_dir(path.c_str()) && dir_size(path.c_str(), bytes, true) != 0) bytes = 0.0;
    return number_text(bytes * 0.0009765625);
}
