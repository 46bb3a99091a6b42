// Display adapters on Windows: what EnumDisplayDevicesA lists, attached to
// the desktop or not, with the identifier and name the system gives them.

#include "platform/display_adapters.h"

#include <cstring>

#include "platform/win32/display_enumeration.h"

namespace platform {
namespace {

template <size_t N>
std::string text_field(const CHAR (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

std::vector<DisplayAdapter> enumerate_display_adapters(EnumDisplayDevicesFunction enumerate) {
    static_assert(sizeof(DISPLAY_DEVICEA) == 424, "the record the system expects");
    std::vector<DisplayAdapter> adapters;
    DISPLAY_DEVICEA record;
    std::memset(&record, 0, sizeof record);
    record.cb = sizeof record;
    // No device name: the adapters themselves, not the monitors on one.
    for (DWORD index = 0; enumerate(nullptr, index, &record, 0); ++index) {
        DisplayAdapter adapter;
        adapter.device_id = text_field(record.DeviceID);
        adapter.device_string = text_field(record.DeviceString);
        adapters.push_back(adapter);
    }
    return adapters;
}

// The sysfs tree and the PCI ID database of the source are Linux's.
std::vector<DisplayAdapter> list_display_adapters(const AdapterSource&) {
    return enumerate_display_adapters(::EnumDisplayDevicesA);
}

}  // namespace platform
