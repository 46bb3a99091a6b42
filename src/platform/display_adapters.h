// The host's display adapters, in the order the system numbers them, each
// with the identifier and the name the host records carry. Never fails: an
// adapter that cannot be identified comes back with an empty device_id.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DisplayAdapter {
    // Hardware identifier in the form the server parses:
    // PCI\VEN_10DE&DEV_1C82&SUBSYS_37131458&REV_A1.
    std::string device_id;
    // Human-readable name: on Windows the system's; elsewhere the PCI ID
    // database's vendor and device names, or "10de:1c82" when the database
    // does not know the device.
    std::string device_string;
};

// Where the adapters are looked up on Linux. The defaults are the running
// system's; tests point them at a made-up tree and database. Windows lists
// what EnumDisplayDevicesA lists and has no use for them.
struct AdapterSource {
    std::string root = "/sys";       // the sysfs mount
    std::string pci_names_file;      // empty: the PCI ID database's default
};

std::vector<DisplayAdapter> list_display_adapters(const AdapterSource& source = AdapterSource());

}  // namespace platform
