// The working space of an executing task: the size of its slot directory,
// a sibling of the slot this task runs in. Reads the file system only;
// never fails, an unreadable directory measures 0.
#pragma once

#include <optional>
#include <string>

// measure_slot_dir: the slot's size in KiB as number text, or nothing when
// no slot path can be derived (a working directory without "/" or "\", or
// a slot text that is not a plain name).
std::optional<std::string> measure_slot_dir(const std::string& slot_text);
