// Display adapters on Linux: the DRM cards of sysfs (card0, card1, ...; not
// their connectors such as card0-HDMI-A-1), in card number order.

#include "platform/display_adapters.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/posix/pci_names.h"

namespace platform {
namespace {

// The card number of a "cardN" entry, or -1 for anything else.
long card_number(const char* entry) {
    if (std::string(entry).compare(0, 4, "card") != 0 || entry[4] == '\0') return -1;
    for (const char* p = entry + 4; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    }
    return std::strtol(entry + 4, nullptr, 10);
}

// A sysfs attribute holding a hex number such as "0x10de"; 0 when absent.
unsigned hex_attribute(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return 0;
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
}

bool has_attribute(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The last path component a symbolic link points to ("pci" for
// .../bus/pci); empty when `path` is no link.
std::string link_target_name(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::string();
    std::string text(target, static_cast<size_t>(length));
    return text.substr(text.find_last_of('/') + 1);
}

std::string resolved_name(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::string();
    std::string text(resolved);
    return text.substr(text.find_last_of('/') + 1);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

DisplayAdapter describe_card(const std::string& card_dir, PciNames& names) {
    DisplayAdapter adapter;
    const std::string device = card_dir + "/device";
    std::string subsystem = link_target_name(device + "/subsystem");
    if (subsystem.empty() && has_attribute(device + "/vendor")) subsystem = "pci";

    if (subsystem == "pci") {
        unsigned vendor = hex_attribute(device + "/vendor");
        unsigned id = hex_attribute(device + "/device");
        char text[96];
        std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", vendor & 0xFFFF,
                      id & 0xFFFF, hex_attribute(device + "/subsystem_device") & 0xFFFF,
                      hex_attribute(device + "/subsystem_vendor") & 0xFFFF, hex_attribute(device + "/revision") & 0xFF);
        adapter.device_id = text;
        adapter.device_string = names.device_name(vendor, id);
        if (adapter.device_string.empty()) {
            std::snprintf(text, sizeof text, "%04x:%04x", vendor & 0xFFFF, id & 0xFFFF);
            adapter.device_string = text;
        }
        return adapter;
    }

    // Not on PCI (a system-on-chip display, a firmware framebuffer): the bus
    // and the device's name identify it, the driver names it.
    std::string device_name = resolved_name(device);
    if (subsystem.empty() || device_name.empty()) return adapter;
    adapter.device_id = upper(subsystem) + "\\" + device_name;
    adapter.device_string = link_target_name(device + "/driver");
    if (adapter.device_string.empty()) adapter.device_string = device_name;
    return adapter;
}

}  // namespace

std::vector<DisplayAdapter> list_display_adapters(const AdapterSource& source) {
    const std::string drm = source.root + "/class/drm";
    std::vector<std::pair<long, std::string>> cards;
    if (DIR* dir = ::opendir(drm.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            long number = card_number(entry->d_name);
            if (number >= 0) cards.emplace_back(number, entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(cards.begin(), cards.end());

    PciNames names(source.pci_names_file);
    std::vector<DisplayAdapter> adapters;
    for (const auto& card : cards) adapters.push_back(describe_card(drm + "/" + card.second, names));
    return adapters;
}

}  // namespace platform
